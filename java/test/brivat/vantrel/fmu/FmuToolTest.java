package brivat.vantrel.fmu;

import static brivat.vantrel.Checks.check;

import brivat.vantrel.BrivatSim;
import brivat.vantrel.Checks;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.AfterClass;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

/**
 * The packaging tool: the descriptions it generates, the FMUs it writes, and
 * one refusal per mistake, each with its message.
 *
 * <p>Run under JUnit with the runtime jar and this test's jar on the class
 * path and their paths as the system properties bvfmu.runtime.jar and
 * bvfmu.test.jar (the test java.fmutool).
 */
public final class FmuToolTest {

    private static final String GUID = "{DA25013D-F0BE-43DA-A036-345E9420EB33}";
    private static final String MODELS = TestModels.class.getName() + "$";

    private static Path runtimeJar;
    private static Path testJar;
    private static Path work;

    // ---- Harness ----

    @Rule
    public final Checks checks = new Checks();

    /** The exit status and the error stream of one run of the tool. */
    private static final class Result {
        final int status;
        final String err;

        Result(int status, String err) {
            this.status = status;
            this.err = err;
        }
    }

    private static Result run(String... args) {
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        int status = FmuTool.run(args, new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        return new Result(status, new String(err.toByteArray(), StandardCharsets.UTF_8));
    }

    private static void checkRefused(Result result, String fragment, String what) {
        check(result.status == 2, what + ": exit status " + result.status + ", expected 2 (" + result.err + ")");
        check(result.err.startsWith("FmuTool: ") && result.err.endsWith("\n")
                && result.err.indexOf('\n') == result.err.length() - 1,
                what + ": not one line 'FmuTool: ...': " + result.err);
        check(result.err.contains(fragment), what + ": '" + result.err.trim() + "' should contain '" + fragment + "'");
    }

    private static String[] describeArgs(String modelClass, Path output) {
        return new String[] {"describe", "--model-class", modelClass, "--guid", GUID, "--model-identifier",
            "libbvfmu", "--output", output.toString()};
    }

    private static byte[] describe(String modelClass) throws IOException {
        Path output = work.resolve("described.xml");
        Result result = run(describeArgs(modelClass, output));
        check(result.status == 0, "describe " + modelClass + ": " + result.err);
        return result.status == 0 ? Files.readAllBytes(output) : new byte[0];
    }

    private static Document xml(byte[] bytes) throws Exception {
        return DocumentBuilderFactory.newInstance().newDocumentBuilder().parse(new ByteArrayInputStream(bytes));
    }

    private static List<String> packageArgs(String name, String modelClass, Path output, String... more) {
        List<String> args = new ArrayList<>(Arrays.asList("package", "--name", name, "--model-class", modelClass,
                "--guid", GUID, "--model-identifier", "libbvfmu", "--library", work.resolve("libbvfmu.so").toString(),
                "--platform", "linux64", "--bvfmu-jar", runtimeJar.toString(), "--jar", testJar.toString(),
                "--output", output.toString()));
        args.addAll(Arrays.asList(more));
        return args;
    }

    private static Map<String, byte[]> entries(Path fmu) throws IOException {
        Map<String, byte[]> entries = new LinkedHashMap<>();
        try (ZipInputStream zip = new ZipInputStream(Files.newInputStream(fmu))) {
            for (ZipEntry entry = zip.getNextEntry(); entry != null; entry = zip.getNextEntry()) {
                entries.put(entry.getName(), zip.readAllBytes());
            }
        }
        return entries;
    }

    // ---- The generated description ----

    /** Layout, starts, units, structure and escaped texts of a model that uses every declaration. */
    @Test
    public void numbersInTheDescriptionReadBackAsTheSameDouble() {
        // Whole numbers print without ".0" only while a long holds them exactly.
        Object[][] rows = {
            {0.0, "0"}, {-0.0, "-0"}, {3.0, "3"}, {-42.0, "-42"}, {0.1, "0.1"}, {999999999999999.0, "999999999999999"},
            {1e15, "1.0E15"}, {-1e15, "-1.0E15"}, {9007199254740993.0, "9.007199254740992E15"}, {1e19, "1.0E19"},
            {-9.3e18, "-9.3E18"}, {1e300, "1.0E300"}, {4.9e-324, "4.9E-324"},
        };
        for (Object[] row : rows) {
            double value = (Double) row[0];
            String text = ModelDescriptionWriter.number(value);
            check(row[1].equals(text), value + " is written as " + text + ", expected " + row[1]);
            check(Double.doubleToRawLongBits(Double.parseDouble(text)) == Double.doubleToRawLongBits(value),
                    text + " does not read back as " + value);
        }
    }

    @Test
    public void generatedDescriptionFollowsTheDeclarations() throws Exception {
        byte[] bytes = describe(MODELS + "Heater");
        Element root = xml(bytes).getDocumentElement();
        check(root.getAttribute("fmiVersion").equals("2.0") && root.getAttribute("guid").equals(GUID),
                "FMI 2.0 with the library's GUID");
        check(root.getAttribute("modelName").equals("Heater"), "the declared model name");
        check(root.getAttribute("description").equals("Heats <\"rooms\"> & halls, 20 \u00b0C \u2192 \ud83d\ude00"),
                "the description survives escaping: " + root.getAttribute("description"));
        check(root.getAttribute("author").equals("A. Author") && root.getAttribute("version").equals("1.2"),
                "author and version");
        check(root.getAttribute("variableNamingConvention").equals("structured"), "structured names");
        Element cs = (Element) root.getElementsByTagName("CoSimulation").item(0);
        check(cs.getAttribute("modelIdentifier").equals("libbvfmu")
                && cs.getAttribute("needsExecutionTool").equals("true")
                && cs.getAttribute("canHandleVariableCommunicationStepSize").equals("true")
                && cs.getAttribute("canGetAndSetFMUstate").equals("false"), "the library's capabilities");
        check(root.getElementsByTagName("ModelExchange").getLength() == 0, "no ModelExchange");
        Element experiment = (Element) root.getElementsByTagName("DefaultExperiment").item(0);
        check(experiment.getAttribute("startTime").equals("1") && experiment.getAttribute("stopTime").equals("3601")
                && experiment.getAttribute("stepSize").equals("0.5"), "the default experiment");

        // Rows: name, value reference, causality, variability, initial, start, unit.
        String[][] expected = {
            {"room", "0", "output", "continuous", "calculated", "", "K"},
            {"power[1]", "1", "output", "discrete", "calculated", "", "W"},
            {"setpoint.T", "4", "input", "continuous", "", "293.15", "K"},
            {"gain", "5", "parameter", "tunable", "exact", Double.toString(0.1 + 0.2), "W/K"},
            {"outside", "6", "input", "discrete", "", "-0", "degC"},
            {"tiny", "7", "parameter", "fixed", "exact", "4.0E-7", "furlong"},
        };
        NodeList variables = root.getElementsByTagName("ScalarVariable");
        check(variables.getLength() == expected.length, variables.getLength() + " variables: the output copies "
                + "are not declared");
        for (int i = 0; i < Math.min(expected.length, variables.getLength()); i++) {
            Element v = (Element) variables.item(i);
            Element real = (Element) v.getElementsByTagName("Real").item(0);
            String[] actual = {v.getAttribute("name"), v.getAttribute("valueReference"), v.getAttribute("causality"),
                v.getAttribute("variability"), v.getAttribute("initial"), real.getAttribute("start"),
                real.getAttribute("unit")};
            check(Arrays.equals(actual, expected[i]), "variable " + (i + 1) + ": " + Arrays.toString(actual)
                    + ", expected " + Arrays.toString(expected[i]));
        }
        Element room = (Element) ((Element) variables.item(0)).getElementsByTagName("Real").item(0);
        check(room.getAttribute("min").equals("200") && room.getAttribute("max").equals("400")
                && room.getAttribute("nominal").equals("300"), "min, max and nominal");
        check(Double.parseDouble(((Element) ((Element) variables.item(3)).getElementsByTagName("Real").item(0))
                .getAttribute("start")) == 0.1 + 0.2, "a start value reads back as the same double");

        List<String> units = new ArrayList<>();
        NodeList unitElements = root.getElementsByTagName("Unit");
        for (int i = 0; i < unitElements.getLength(); i++) {
            units.add(((Element) unitElements.item(i)).getAttribute("name"));
        }
        check(units.equals(Arrays.asList("K", "W", "W/K", "degC", "furlong")), "every unit once: " + units);
        String text = new String(bytes, StandardCharsets.UTF_8);
        check(text.contains("<Unit name=\"W/K\"><BaseUnit kg=\"1\" m=\"2\" s=\"-3\" K=\"-1\"/></Unit>")
                && text.contains("<Unit name=\"furlong\"/>"), "SI units get their base units, others none");

        check(indices(root, "Outputs").equals(Arrays.asList("1", "2")), "Outputs: " + indices(root, "Outputs"));
        check(indices(root, "InitialUnknowns").equals(Arrays.asList("1", "2")), "InitialUnknowns");
        NodeList categories = root.getElementsByTagName("Category");
        check(categories.getLength() == 4 && ((Element) categories.item(0)).getAttribute("name").equals("logAll"),
                "the four log categories");
        check(Arrays.equals(bytes, describe(MODELS + "Heater")), "the same declarations give the same bytes");
    }

    private static List<String> indices(Element root, String section) {
        List<String> result = new ArrayList<>();
        Element element = (Element) root.getElementsByTagName(section).item(0);
        NodeList unknowns = element.getElementsByTagName("Unknown");
        for (int i = 0; i < unknowns.getLength(); i++) {
            result.add(((Element) unknowns.item(i)).getAttribute("index"));
        }
        return result;
    }

    /** A start value changed in the Java code changes the description and the simulated result alike. */
    @Test
    public void aStartValueChangedInJavaChangesDescriptionAndResult() throws Exception {
        String[] classes = {MODELS + "SlowStart", MODELS + "FastStart"};
        String[] starts = new String[2];
        double[] levels = new double[2];
        for (int i = 0; i < 2; i++) {
            Element rate = (Element) xml(describe(classes[i])).getElementsByTagName("ScalarVariable").item(1);
            starts[i] = ((Element) rate.getElementsByTagName("Real").item(0)).getAttribute("start");
            Path resources = Files.createDirectories(work.resolve("start" + i));
            Files.write(resources.resolve(BrivatSim.MODEL_SELECTION_FILE),
                    PropertiesText.write(classes[i], 11, new LinkedHashMap<>()));
            BrivatSim sim = BrivatSim.create();
            String name = "start" + i;
            check(sim.doInstantiate(name, resources.toString()), "instantiate " + classes[i] + ": " + sim.getLasterror());
            sim.doSetupExperiment(name, 0, false, 0);
            sim.doInitializeModel(name);
            // The host never sets the rate: the start value holds.
            check(sim.doStepModel(name, 0, 2, new double[1]), "step: " + sim.getLasterror());
            levels[i] = sim.getData(name)[0];
            sim.doFreeInstance(name);
        }
        check(starts[0].equals("1") && starts[1].equals("3"), "starts in the descriptions: " + Arrays.toString(starts));
        check(levels[0] == 2 && levels[1] == 6, "levels after 2 s: " + Arrays.toString(levels));
    }

    // ---- Refusals ----

    /** Each mistake in a model class is refused at packaging time with a message naming the fix. */
    @Test
    public void modelMistakesAreRefusedWithTheirFix() {
        Path output = work.resolve("refused.xml");
        String[][] cases = {
            {"com.example.Missing", "model class com.example.Missing not found: add the jar"},
            {"java.lang.String", "does not implement brivat.vantrel.model.CoSimModel: extend "
                + "brivat.vantrel.model.DeclaredModel"},
            {MODELS + "Base", "is abstract"},
            {MODELS + "NoDefaultConstructor", "has no public constructor without arguments: add one"},
            {MODELS + "Undeclared", "declares no variables: annotate its fields"},
            {MODELS + "NameStartsWithDigit", "the variable name '2x'"},
            {MODELS + "NameWithSpace", "'set point' of field " + MODELS + "NameWithSpace.x is not an FMI structured "
                + "name"},
            {MODELS + "NameWithEquals", "rename it with @Parameter(name = \"...\")"},
            {MODELS + "DuplicateName", "the variable name 'y' is declared twice, by " + MODELS
                + "DuplicateName.first and " + MODELS + "DuplicateName.second: give one of them another name"},
            {MODELS + "InputWithoutStart", "input 'u' (field " + MODELS + "InputWithoutStart.u) has no start value: "
                + "declare one, e.g. @Input(start = 0)"},
            {MODELS + "ParameterWithoutStart", "parameter 'm' (field " + MODELS
                + "ParameterWithoutStart.m) has no start value: declare one, e.g. @Parameter(start = 0)"},
            {MODELS + "FieldDisagreesWithStart", "is initialized to 200.0 but declares start = 300.0"},
            {MODELS + "IntegerField", "has type int, but the FMU has Real variables only: declare it double (a "
                + "count or a flag as a double with variability = DISCRETE; a fixed text is no variable: read it "
                + "from model.properties in instantiate)"},
            {MODELS + "FixedInput", "cannot be fixed: an input is CONTINUOUS or DISCRETE"},
            {MODELS + "StartOutsideRange", "starts at -1.0, outside its range [0.0, ]"},
            {MODELS + "StopBeforeStart", "has stopTime = 5.0, not after startTime = 10.0"},
            {MODELS + "CountDisagrees", "reports 2 outputs from numberOfOutputs() but declares 1 with @Output"},
            {MODELS + "StartDisagrees", "starts u at 5.0 in startInputs() but declares start = 1.0"},
            {MODELS + "InitializeDisagrees", "returns 3 outputs from initialize() but declares 1 with @Output"},
        };
        for (String[] row : cases) {
            checkRefused(run(describeArgs(row[0], output)), row[1], row[0]);
        }
        check(!Files.exists(output), "a refused model leaves no description behind");
        check(run(describeArgs(MODELS + "Agreeing", output)).status == 0,
                "a CoSimModel whose declarations agree with it is described");
        check(run(describeArgs(MODELS + "Sink", output)).status == 0, "a model without outputs is described");
    }

    /** Each mistake in the arguments of package is refused with a message naming the fix. */
    @Test
    public void argumentMistakesAreRefusedWithTheirFix() throws IOException {
        Path fmu = work.resolve("refused.fmu");
        Path notJar = Files.write(work.resolve("model.zip"), new byte[] {1});
        Path clash = Files.write(Files.createDirectories(work.resolve("other")).resolve(testJar.getFileName()),
                new byte[] {1});
        Path properties = Files.write(work.resolve("model.properties"), new byte[] {1});
        Path otherJar = work.resolve("other.jar");
        try (java.util.zip.ZipOutputStream jar = new java.util.zip.ZipOutputStream(Files.newOutputStream(otherJar))) {
            jar.putNextEntry(new ZipEntry("com/example/readme.txt"));
        }
        Path brokenJar = work.resolve("broken.jar");
        try (java.util.zip.ZipOutputStream jar = new java.util.zip.ZipOutputStream(Files.newOutputStream(brokenJar))) {
            jar.putNextEntry(new ZipEntry("com/example/Broken.class"));
            jar.write(new byte[] {1, 2, 3});
        }
        Path badUtf8 = Files.write(work.resolve("bad.properties"), new byte[] {'k', '=', (byte) 0xC3, '(', '\n'});
        String model = MODELS + "Heater";
        Object[][] cases = {
            {new String[] {"build"}, "unknown command 'build': use describe or package"},
            {new String[] {"package", "--colour", "red"}, "unknown option '--colour'"},
            {new String[] {"describe", "--model-class"}, "--model-class needs a value"},
            {packageArgs("Heater", model, fmu, "--platform", "win64").toArray(new String[0]),
                "--platform is given twice"},
            {replace(packageArgs("Heater", model, fmu), "linux64", "win64"),
                "--platform win64 is not supported: use linux64 or darwin64"},
            {replace(packageArgs("Heater", model, fmu), GUID, "not-a-guid"), "--guid 'not-a-guid' is not a GUID"},
            {replace(packageArgs("Heater", model, fmu), "Heater", "1 bad name"), "--name '1 bad name' must be usable"},
            {replace(packageArgs("Heater", model, fmu), work.resolve("libbvfmu.so").toString(), "/no/such/lib.so"),
                "--library /no/such/lib.so does not exist"},
            {args(packageArgs("Heater", model, fmu, "--jar", notJar.toString())), "a jar's file name must end in .jar"},
            {args(packageArgs("Heater", model, fmu, "--jar", clash.toString())), "would be stored as resources/"
                + testJar.getFileName() + ", like --jar"},
            {args(packageArgs("Heater", model, fmu, "--resource", properties.toString())),
                "would be stored as resources/model.properties, like the model selection file"},
            {args(packageArgs("Heater", model, fmu, "--property", "no equals sign")), "property 'no equals sign' "
                + "(--property) must read key=value"},
            {args(packageArgs("Heater", model, fmu, "--property", "model.class=x.Y")), "is set by --model-class"},
            {args(packageArgs("Heater", model, fmu, "--property", "model.java.release=8")),
                "model.java.release (--property) is set by the packager from the class files"},
            {args(packageArgs("Heater", model, fmu, "--jar", brokenJar.toString())),
                "broken.jar!/com/example/Broken.class is not a Java class file: rebuild broken.jar"},
            {args(packageArgs("Heater", model, fmu, "--property", "a=1", "--property", "a=2")),
                "property 'a' is given twice"},
            {args(packageArgs("Heater", model, fmu, "--property", "k=\ufffd")), "pass non-ASCII values in a "
                + "--properties-file"},
            {args(packageArgs("Heater", model, fmu, "--properties-file", badUtf8.toString())), "is not UTF-8 text"},
            {replace(packageArgs("Heater", model, fmu), model, MODELS + "InputWithoutStart"), "has no start value"},
            {replace(packageArgs("Heater", model, fmu), testJar.toString(), otherJar.toString()),
                "model class " + model + " is in none of the jars given"},
        };
        for (Object[] row : cases) {
            String[] argv = (String[]) row[0];
            checkRefused(run(argv), (String) row[1], String.join(" ", argv));
        }
        check(!Files.exists(fmu), "a refused package leaves no FMU behind");
    }

    private static String[] args(List<String> list) {
        return list.toArray(new String[0]);
    }

    private static String[] replace(List<String> list, String from, String to) {
        return list.stream().map(a -> a.equals(from) ? to : a).toArray(String[]::new);
    }

    // ---- The archive ----

    /** The entries, in order, with the generated description and model.properties; twice the same bytes. */
    @Test
    public void packageWritesTheFmuInAFixedForm() throws Exception {
        Path resource = Files.write(work.resolve("table.csv"), "1,2\n".getBytes(StandardCharsets.UTF_8));
        Path first = work.resolve("one/Heater.fmu");
        Path second = work.resolve("two/Heater.fmu");
        // No file time may reach the archive: the inputs' times differ by years between the two (zip
        // keeps times in 2 s steps, so a wait of a second or two could land in the same step).
        String[] times = {"2010-01-01T00:00:00Z", "2020-06-15T13:37:43Z"};
        Path[] fmus = {first, second};
        for (int i = 0; i < fmus.length; i++) {
            java.nio.file.attribute.FileTime time = java.nio.file.attribute.FileTime.from(
                    java.time.Instant.parse(times[i]));
            Files.setLastModifiedTime(resource, time);
            Files.setLastModifiedTime(work.resolve("libbvfmu.so"), time);
            Result result = run(args(packageArgs("Heater", MODELS + "Heater", fmus[i], "--resource",
                    resource.toString(), "--property", "mode=fast")));
            check(result.status == 0, "package: " + result.err);
        }
        check(Arrays.equals(Files.readAllBytes(first), Files.readAllBytes(second)),
                "two packagings of the same inputs give the same bytes");
        check(java.nio.file.attribute.PosixFilePermissions.toString(Files.getPosixFilePermissions(first))
                .equals("rw-r--r--"), "the FMU is readable by everyone, as files usually are: "
                + Files.getPosixFilePermissions(first));
        Map<String, byte[]> entries = entries(first);
        String jar = testJar.getFileName().toString();
        List<String> expected = Arrays.asList("modelDescription.xml", "binaries/", "binaries/linux64/",
                "binaries/linux64/libbvfmu.so", "resources/", "resources/bvfmu-java.jar", "resources/" + jar,
                "resources/table.csv", "resources/model.properties", "documentation/",
                "documentation/externalDependencies.txt");
        check(new ArrayList<>(entries.keySet()).equals(expected), "entries: " + entries.keySet());
        check(Arrays.equals(entries.get("modelDescription.xml"), describe(MODELS + "Heater")),
                "the packaged description is the one describe writes");
        check(Arrays.equals(entries.get("binaries/linux64/libbvfmu.so"),
                Files.readAllBytes(work.resolve("libbvfmu.so"))), "the library");
        check(Arrays.equals(entries.get("resources/bvfmu-java.jar"), Files.readAllBytes(runtimeJar)), "the runtime jar");
        check(new String(entries.get("resources/model.properties"), StandardCharsets.UTF_8).endsWith(
                "model.class=" + MODELS + "Heater\nmode=fast\n"), "model.properties");
        Path mac = work.resolve("mac/Heater.fmu");
        Result result = run(replace(packageArgs("Heater", MODELS + "Heater", mac), "linux64", "darwin64"));
        check(result.status == 0 && entries(mac).containsKey("binaries/darwin64/libbvfmu.dylib"),
                "the macOS binary's name: " + (result.status == 0 ? entries(mac).keySet() : result.err));
        String dependencies = new String(entries.get("documentation/externalDependencies.txt"), StandardCharsets.UTF_8);
        check(dependencies.contains("resources/" + jar) && dependencies.contains("version 11 or later"),
                "externalDependencies.txt names the jars and the Java release: " + dependencies);
    }

    /** The template route: the ready description is packaged as it is, once it agrees with the model. */
    @Test
    public void aReadyDescriptionIsCheckedAgainstTheModel() throws Exception {
        String template = String.join("\n",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"Old\" guid=\"" + GUID + "\">",
                "  <CoSimulation modelIdentifier=\"libbvfmu\"/>",
                "  <ModelVariables>",
                "    <ScalarVariable name=\"y\" valueReference=\"0\" causality=\"output\"><Real/></ScalarVariable>",
                "    <ScalarVariable name=\"y_copy\" valueReference=\"1\" causality=\"local\"><Real/></ScalarVariable>",
                "    <ScalarVariable name=\"u\" valueReference=\"2\" causality=\"input\"><Real start=\"1\"/></ScalarVariable>",
                "  </ModelVariables>",
                "</fmiModelDescription>", "");
        String model = MODELS + "Undeclared";
        Path fmu = work.resolve("Old.fmu");
        Path good = Files.write(work.resolve("good.xml"), template.getBytes(StandardCharsets.UTF_8));
        Result result = run(args(packageArgs("Old", model, fmu, "--model-description", good.toString())));
        check(result.status == 0, "package with a ready description: " + result.err);
        check(result.status == 0 && Arrays.equals(entries(fmu).get("modelDescription.xml"), Files.readAllBytes(good)),
                "the ready description is packaged byte for byte");
        String[][] cases = {
            {"start=\"1\"", "start=\"300\"", "starts at 300.0, but startInputs() of " + model + " gives 1.0"},
            {"<Real start=\"1\"/>", "<Real/>", "has no start value: add start=\"1.0\""},
            {"causality=\"input\"", "causality=\"local\"", "declares 0 inputs and parameters, but model class"},
            {"causality=\"local\"", "causality=\"output\"", "declares 2 outputs, but model class"},
            {GUID, "{00000000-0000-0000-0000-000000000000}", "but the library accepts " + GUID + " only"},
            {"modelIdentifier=\"libbvfmu\"", "modelIdentifier=\"other\"", "modelIdentifier=\"libbvfmu\""},
            {"</fmiModelDescription>", "", "is not well-formed XML"},
        };
        for (String[] row : cases) {
            Path bad = Files.write(work.resolve("bad.xml"), template.replace(row[0], row[1])
                    .getBytes(StandardCharsets.UTF_8));
            checkRefused(run(args(packageArgs("Old", model, work.resolve("Bad.fmu"), "--model-description",
                    bad.toString()))), row[2], "ready description with " + row[1]);
        }
    }

    // ---- model.properties ----

    /** Values come back from Properties.load with a UTF-8 reader (as BrivatSim reads them) exactly. */
    @Test
    public void propertyValuesRoundTripByteForByte() throws Exception {
        String[] values = {"a@b@@c", "x=y:z", "C:\\dir\\", "\\u0041", " leading", "trailing  ", "  ", "",
            "#not a comment", "!bang", "\u00fcber \u20ac \ud83d\ude00", "tab\there", "multi\nline\r\n", "end\\"};
        Map<String, String> properties = new LinkedHashMap<>();
        for (int i = 0; i < values.length; i++) {
            properties.put("key" + i, values[i]);
        }
        Properties loaded = new Properties();
        loaded.load(new InputStreamReader(new ByteArrayInputStream(PropertiesText.write("a.B", 11, properties)),
                StandardCharsets.UTF_8));
        check(loaded.getProperty("model.class").equals("a.B"), "model.class");
        for (int i = 0; i < values.length; i++) {
            String back = loaded.getProperty("key" + i);
            check(values[i].equals(back), "value '" + values[i] + "' came back as '" + back + "'");
        }
        check("11".equals(loaded.getProperty("model.java.release")), "model.java.release");
        check(loaded.size() == values.length + 2, "no stray keys: " + loaded.keySet());

        // A properties file is taken literally, line by line.
        Path file = work.resolve("given.properties");
        Files.write(file, "a=x@y=z\r\n\nb=C:\\d\\ \u00fc\n".getBytes(StandardCharsets.UTF_8));
        Map<String, String> read = new LinkedHashMap<>();
        PropertiesText.addFile(read, file);
        Map<String, String> expected = new LinkedHashMap<>();
        expected.put("a", "x@y=z");
        expected.put("b", "C:\\d\\ \u00fc");
        check(read.equals(expected), "properties file read literally: " + read);
    }

    /** The jars come from the build: -Dbvfmu.runtime.jar=bvfmu-java.jar -Dbvfmu.test.jar=bvfmu-java-tests.jar. */
    @BeforeClass
    public static void makeWorkFolder() throws IOException {
        runtimeJar = Path.of(System.getProperty("bvfmu.runtime.jar"));
        testJar = Path.of(System.getProperty("bvfmu.test.jar"));
        work = Files.createTempDirectory("bvfmu-fmutool-test");
        Files.write(work.resolve("libbvfmu.so"), new byte[] {0x7f, 'E', 'L', 'F'});
    }

    @AfterClass
    public static void removeWorkFolder() throws IOException {
        try (Stream<Path> paths = Files.walk(work)) {
            paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        }
    }
}
