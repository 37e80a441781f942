package brivat.vantrel.fmu;

import brivat.vantrel.model.CoSimModel;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import javax.xml.parsers.ParserConfigurationException;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;
import org.xml.sax.SAXException;
import org.xml.sax.helpers.DefaultHandler;

/**
 * A model description written by hand (the template route), compared with
 * the model it is packaged with: the GUID and model identifier the library
 * needs, the counts of outputs and of inputs and parameters, and the start
 * values, which the model uses for every input the host never sets.
 */
final class ReadyDescription {

    private ReadyDescription() {
    }

    static void check(Path file, byte[] xml, String guid, String modelIdentifier, CoSimModel model) throws ToolError {
        Element root = parse(file, xml).getDocumentElement();
        if (!root.getTagName().equals("fmiModelDescription")) {
            throw new ToolError(file + " is not a model description (its root is <" + root.getTagName()
                    + ">): give an FMI 2.0 modelDescription.xml");
        }
        if (!root.getAttribute("guid").equals(guid)) {
            throw new ToolError(file + " has guid=\"" + root.getAttribute("guid") + "\", but the library accepts "
                    + guid + " only: write guid=\"" + guid + "\" (in a CMake template: @BVFMU_GUID@)");
        }
        NodeList cosimulation = root.getElementsByTagName("CoSimulation");
        String identifier = cosimulation.getLength() == 1
                ? ((Element) cosimulation.item(0)).getAttribute("modelIdentifier") : null;
        if (!modelIdentifier.equals(identifier)) {
            throw new ToolError(file + " needs one CoSimulation element with modelIdentifier=\"" + modelIdentifier
                    + "\" (in a CMake template: @BVFMU_MODEL_IDENTIFIER@)");
        }

        int outputs = 0;
        List<double[]> inputs = new ArrayList<>(); // {value reference, start}
        NodeList variables = root.getElementsByTagName("ScalarVariable");
        for (int i = 0; i < variables.getLength(); i++) {
            Element variable = (Element) variables.item(i);
            String causality = variable.getAttribute("causality");
            if (causality.equals("output")) {
                outputs++;
            } else if (causality.equals("input") || causality.equals("parameter")) {
                NodeList real = variable.getElementsByTagName("Real");
                String start = real.getLength() == 1 ? ((Element) real.item(0)).getAttribute("start") : "";
                inputs.add(new double[] {number(file, variable, "valueReference", variable.getAttribute("valueReference")),
                        start.isEmpty() ? Double.NaN : number(file, variable, "start", start)});
            }
        }
        inputs.sort(Comparator.comparingDouble(entry -> entry[0]));
        String className = model.getClass().getName();
        int nOut;
        int nIn;
        double[] start;
        try {
            nOut = model.numberOfOutputs();
            nIn = model.numberOfInputs();
            start = model.startInputs();
        } catch (RuntimeException e) {
            throw new ToolError("model class " + className + " failed when asked for its counts and start values ("
                    + e + "): they must be known right after construction");
        }
        if (nOut != outputs) {
            throw new ToolError(file + " declares " + outputs + " outputs, but model class " + className
                    + " reports " + nOut + " from numberOfOutputs(): make them equal");
        }
        if (nIn != inputs.size()) {
            throw new ToolError(file + " declares " + inputs.size() + " inputs and parameters, but model class "
                    + className + " reports " + nIn + " from numberOfInputs(): make them equal");
        }
        for (int i = 0; i < nIn; i++) {
            double declared = inputs.get(i)[1];
            double used = start != null && start.length == nIn ? start[i] : Double.NaN;
            if (Double.isNaN(declared)) {
                throw new ToolError(file + ": the input or parameter with value reference "
                        + (long) inputs.get(i)[0] + " has no start value: add start=\"" + used + "\"");
            }
            if (Double.doubleToLongBits(declared) != Double.doubleToLongBits(used)) {
                throw new ToolError(file + ": the input or parameter with value reference " + (long) inputs.get(i)[0]
                        + " starts at " + declared + ", but startInputs() of " + className + " gives " + used
                        + ": make them equal (or declare the variables in Java and let the description be generated)");
            }
        }
    }

    private static double number(Path file, Element variable, String attribute, String text) throws ToolError {
        try {
            return Double.parseDouble(text);
        } catch (NumberFormatException e) {
            throw new ToolError(file + ": variable '" + variable.getAttribute("name") + "' has " + attribute + "=\""
                    + text + "\", which is not a number");
        }
    }

    private static Document parse(Path file, byte[] xml) throws ToolError {
        try {
            DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
            factory.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
            factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
            factory.setXIncludeAware(false);
            factory.setExpandEntityReferences(false);
            DocumentBuilder builder = factory.newDocumentBuilder();
            builder.setErrorHandler(new DefaultHandler());
            return builder.parse(new ByteArrayInputStream(xml));
        } catch (SAXException e) {
            throw new ToolError(file + " is not well-formed XML (" + e.getMessage() + "): correct it");
        } catch (ParserConfigurationException | IOException e) {
            throw new ToolError("cannot read " + file + ": " + e.getMessage());
        }
    }
}
