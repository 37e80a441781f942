package brivat.vantrel.fmu;

import brivat.vantrel.model.ModelDeclarations;
import brivat.vantrel.model.ModelDeclarations.Causality;
import brivat.vantrel.model.ModelDeclarations.Variable;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * Writes the FMI 2.0 co-simulation model description of declared variables,
 * with the bvfmu library's value references: outputs at 0 .. nOut-1, inputs
 * and parameters from 2 nOut on. The library's copy of the outputs (nOut ..
 * 2 nOut-1) is not declared: a value reference the description does not list
 * is never asked for.
 */
final class ModelDescriptionWriter {

    private ModelDescriptionWriter() {
    }

    /** The description as UTF-8 bytes. */
    static byte[] write(ModelDeclarations declarations, String modelName, String guid, String modelIdentifier,
            String generationTool) {
        StringBuilder xml = new StringBuilder(4096);
        xml.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        xml.append("<fmiModelDescription\n");
        attribute(xml, "  ", "fmiVersion", "2.0", "\n");
        attribute(xml, "  ", "modelName", modelName, "\n");
        attribute(xml, "  ", "guid", guid, "\n");
        optional(xml, "  ", "description", declarations.description(), "\n");
        optional(xml, "  ", "author", declarations.author(), "\n");
        optional(xml, "  ", "version", declarations.version(), "\n");
        attribute(xml, "  ", "generationTool", generationTool, "\n");
        attribute(xml, "  ", "variableNamingConvention", "structured", "\n");
        attribute(xml, "  ", "numberOfEventIndicators", "0", ">\n\n");

        // What the library does: synchronous steps of any size, its memory
        // from the host's callbacks, no FMU state, no derivatives, and a Java
        // VM that the host must run.
        xml.append("  <CoSimulation\n");
        attribute(xml, "    ", "modelIdentifier", modelIdentifier, "\n");
        attribute(xml, "    ", "needsExecutionTool", "true", "\n");
        attribute(xml, "    ", "canHandleVariableCommunicationStepSize", "true", "\n");
        attribute(xml, "    ", "canInterpolateInputs", "false", "\n");
        attribute(xml, "    ", "maxOutputDerivativeOrder", "0", "\n");
        attribute(xml, "    ", "canRunAsynchronuously", "false", "\n");
        attribute(xml, "    ", "canBeInstantiatedOnlyOncePerProcess", "false", "\n");
        attribute(xml, "    ", "canNotUseMemoryManagementFunctions", "false", "\n");
        attribute(xml, "    ", "canGetAndSetFMUstate", "false", "\n");
        attribute(xml, "    ", "canSerializeFMUstate", "false", "\n");
        attribute(xml, "    ", "providesDirectionalDerivative", "false", "/>\n\n");

        List<Variable> variables = new ArrayList<>(declarations.outputs());
        variables.addAll(declarations.inputs());
        List<String> units = new ArrayList<>();
        for (Variable variable : variables) {
            if (!variable.unit().isEmpty() && !units.contains(variable.unit())) {
                units.add(variable.unit());
            }
        }
        if (!units.isEmpty()) {
            xml.append("  <UnitDefinitions>\n");
            for (String unit : units) {
                xml.append("    <Unit");
                attribute(xml, " ", "name", unit, "");
                String baseUnit = SiUnits.baseUnit(unit);
                xml.append(baseUnit == null ? "/>\n" : "><BaseUnit" + baseUnit + "/></Unit>\n");
            }
            xml.append("  </UnitDefinitions>\n\n");
        }

        xml.append("  <LogCategories>\n");
        category(xml, "logAll", "Switches every category on");
        category(xml, "logError", "Errors and warnings");
        category(xml, "logFmiCall", "A trace of every FMI call");
        category(xml, "logEvent", "Events (the model reports none)");
        xml.append("  </LogCategories>\n\n");

        xml.append("  <DefaultExperiment");
        attribute(xml, " ", "startTime", number(declarations.startTime()), "");
        if (!Double.isNaN(declarations.stopTime())) {
            attribute(xml, " ", "stopTime", number(declarations.stopTime()), "");
        }
        if (!Double.isNaN(declarations.stepSize())) {
            attribute(xml, " ", "stepSize", number(declarations.stepSize()), "");
        }
        xml.append("/>\n\n");

        int nOut = declarations.outputs().size();
        xml.append("  <ModelVariables>\n");
        for (int i = 0; i < variables.size(); i++) {
            Variable variable = variables.get(i);
            long reference = i < nOut ? i : (long) nOut + i;
            xml.append("    <!-- index ").append(i + 1).append(" -->\n");
            xml.append("    <ScalarVariable");
            attribute(xml, " ", "name", variable.name(), "");
            attribute(xml, " ", "valueReference", Long.toString(reference), "");
            optional(xml, " ", "description", variable.description(), "");
            xml.append("\n                   ");
            attribute(xml, " ", "causality", variable.causality().fmiName(), "");
            attribute(xml, " ", "variability", variable.variability().fmiName(), "");
            if (variable.causality() == Causality.OUTPUT) {
                attribute(xml, " ", "initial", "calculated", "");
            } else if (variable.causality() == Causality.PARAMETER) {
                attribute(xml, " ", "initial", "exact", "");
            }
            xml.append(">\n      <Real");
            optional(xml, " ", "unit", variable.unit(), "");
            if (variable.causality() != Causality.OUTPUT) {
                attribute(xml, " ", "start", number(variable.start()), "");
            }
            optionalNumber(xml, "min", variable.min());
            optionalNumber(xml, "max", variable.max());
            optionalNumber(xml, "nominal", variable.nominal());
            xml.append("/>\n    </ScalarVariable>\n");
        }
        xml.append("  </ModelVariables>\n\n");

        if (nOut == 0) {
            xml.append("  <ModelStructure/>\n");
        } else {
            xml.append("  <ModelStructure>\n");
            // Between steps an output keeps the value of the last step: it does
            // not depend directly on an input set after that step.
            xml.append("    <Outputs>\n");
            for (int i = 1; i <= nOut; i++) {
                xml.append("      <Unknown index=\"").append(i).append("\" dependencies=\"\"/>\n");
            }
            xml.append("    </Outputs>\n");
            // In initialization mode the outputs are computed from the inputs
            // and parameters set so far: they may depend on every one of them.
            xml.append("    <InitialUnknowns>\n");
            for (int i = 1; i <= nOut; i++) {
                xml.append("      <Unknown index=\"").append(i).append("\"/>\n");
            }
            xml.append("    </InitialUnknowns>\n");
            xml.append("  </ModelStructure>\n");
        }
        xml.append("</fmiModelDescription>\n");
        return xml.toString().getBytes(StandardCharsets.UTF_8);
    }

    /** The shortest text that reads back as the same double; integral values without ".0". */
    static String number(double value) {
        if (value == 0 && 1 / value < 0) {
            return "-0";
        }
        if (value == Math.rint(value) && Math.abs(value) < 1e15) {
            return Long.toString((long) value);
        }
        return Double.toString(value);
    }

    private static void category(StringBuilder xml, String name, String description) {
        xml.append("    <Category");
        attribute(xml, " ", "name", name, "");
        attribute(xml, " ", "description", description, "/>\n");
    }

    private static void optionalNumber(StringBuilder xml, String name, double value) {
        if (!Double.isNaN(value)) {
            attribute(xml, " ", name, number(value), "");
        }
    }

    private static void optional(StringBuilder xml, String before, String name, String value, String after) {
        if (!value.isEmpty()) {
            attribute(xml, before, name, value, after);
        }
    }

    private static void attribute(StringBuilder xml, String before, String name, String value, String after) {
        xml.append(before).append(name).append("=\"").append(escape(value)).append('"').append(after);
    }

    /** Attribute text: markup characters as entities, and the white space that attribute normalization would change. */
    static String escape(String text) {
        StringBuilder out = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '&':
                    out.append("&amp;");
                    break;
                case '<':
                    out.append("&lt;");
                    break;
                case '>':
                    out.append("&gt;");
                    break;
                case '"':
                    out.append("&quot;");
                    break;
                case '\t':
                    out.append("&#9;");
                    break;
                case '\n':
                    out.append("&#10;");
                    break;
                case '\r':
                    out.append("&#13;");
                    break;
                default:
                    out.append(c);
            }
        }
        return out.toString();
    }
}
