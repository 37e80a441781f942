package brivat.vantrel;

import static brivat.vantrel.Checks.check;

import brivat.vantrel.model.CoSimModel;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Properties;
import java.util.concurrent.CyclicBarrier;
import java.util.stream.Stream;
import org.junit.AfterClass;
import org.junit.Rule;
import org.junit.Test;

/**
 * The simulation object's answers to the calls the FMU library makes, checked
 * without the library. Run under JUnit with the runtime jar and this test's
 * jar on the class path (the test java.brivatsim_protocol).
 */
public final class BrivatSimTest {

    // ---- Models the tests select through model.properties ----

    /** Outputs: the sum of the inputs and the time reached; inputs start at 1, 2, 3. */
    public static final class SumModel implements CoSimModel {
        private double time;
        double[] lastInputs;

        @Override
        public int numberOfOutputs() {
            return 2;
        }

        @Override
        public int numberOfInputs() {
            return 3;
        }

        @Override
        public double[] startInputs() {
            return new double[] {1, 2, 3};
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            time = startTime;
            return new double[] {sum(inputs), time};
        }

        @Override
        public double[] step(double t, double h, double[] inputs) {
            lastInputs = inputs.clone();
            time = t + h;
            return new double[] {sum(inputs), time};
        }

        private static double sum(double[] values) {
            return Arrays.stream(values).sum();
        }
    }

    /** Fails every step whose first input is negative. */
    public static final class PickyModel implements CoSimModel {
        @Override
        public int numberOfOutputs() {
            return 1;
        }

        @Override
        public int numberOfInputs() {
            return 1;
        }

        @Override
        public double[] startInputs() {
            return new double[] {0};
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[] {0};
        }

        @Override
        public double[] step(double t, double h, double[] inputs) {
            if (inputs[0] < 0) {
                throw new IllegalStateException("input must not be negative, got " + inputs[0] + " at t=" + t);
            }
            return new double[] {inputs[0]};
        }
    }

    /** Fails its initialization while its input is negative, and always its termination. */
    public static final class FailingLifecycleModel extends SumModelBase {
        @Override
        public double[] initialize(double startTime, double[] inputs) {
            if (inputs[0] < 0) {
                throw new IllegalArgumentException("negative start input " + inputs[0]);
            }
            return new double[2];
        }

        @Override
        public void terminate() {
            throw new IllegalStateException("valve stuck");
        }
    }

    /** Returns one output too many from its step. */
    public static final class LongOutputModel implements CoSimModel {
        @Override
        public int numberOfOutputs() {
            return 1;
        }

        @Override
        public int numberOfInputs() {
            return 0;
        }

        @Override
        public double[] startInputs() {
            return new double[0];
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[] {0};
        }

        @Override
        public double[] step(double t, double h, double[] inputs) {
            return new double[] {1, 2};
        }
    }

    /** Declares two inputs but gives one start value. */
    public static final class ShortStartModel extends SumModelBase {
        @Override
        public double[] startInputs() {
            return new double[] {0};
        }
    }

    /** Its constructor fails. */
    public static final class FailingConstructorModel extends SumModelBase {
        public FailingConstructorModel() {
            throw new IllegalStateException("no licence for this model");
        }
    }

    /** Has no constructor without arguments. */
    public static final class ArgumentConstructorModel extends SumModelBase {
        public ArgumentConstructorModel(int unused) {
        }
    }

    /** Reads a setting from model.properties and a file from the resources folder. */
    public static final class ConfiguredModel extends SumModelBase {
        private double offset;

        @Override
        public void instantiate(Path resourceDirectory, Properties properties) throws IOException {
            offset = Double.parseDouble(properties.getProperty("offset"))
                    + Double.parseDouble(Files.readString(resourceDirectory.resolve("extra.txt")).trim());
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[] {offset, offset};
        }
    }

    /** Not a model at all. */
    public static final class NotAModel {
    }

    /** Two outputs, two inputs, all zero. */
    public abstract static class SumModelBase implements CoSimModel {
        @Override
        public int numberOfOutputs() {
            return 2;
        }

        @Override
        public int numberOfInputs() {
            return 2;
        }

        @Override
        public double[] startInputs() {
            return new double[2];
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[2];
        }

        @Override
        public double[] step(double t, double h, double[] inputs) {
            return new double[2];
        }
    }

    // ---- A minimal harness ----

    private static final List<Path> TEMPORARY = new ArrayList<>();

    @Rule
    public final Checks checks = new Checks();

    private static void checkThrowsCallFailed(Runnable call, String reason) {
        try {
            call.run();
        } catch (BrivatSim.CallFailed e) {
            check(e.getMessage().startsWith(reason), "CallFailed says '" + e.getMessage() + "', expected '" + reason + "'");
            checkError(reason, "getLasterror after CallFailed");
            return;
        }
        check(false, "no CallFailed: " + reason);
    }

    private static void checkError(String fragment, String what) {
        String error = BrivatSim.create().getLasterror();
        check(error.contains(fragment), what + ": last error '" + error + "' should contain '" + fragment + "'");
    }

    /** getData's answer begins with the outputs and their copy, then the inputs. */
    private static void checkOutputs(double[] data, double[] outputs, String what) {
        check(data.length >= 2 * outputs.length, what + ": only " + data.length + " values");
        checkValues(Arrays.copyOfRange(data, 0, outputs.length), outputs, what);
        checkValues(Arrays.copyOfRange(data, outputs.length, 2 * outputs.length), outputs, what + " (copy)");
    }

    private static void checkValues(double[] actual, double[] expected, String what) {
        check(Arrays.equals(actual, expected),
                what + ": got " + Arrays.toString(actual) + ", expected " + Arrays.toString(expected));
    }

    /** A resources folder whose model.properties holds the given lines. */
    private static Path resources(String folderName, String... propertyLines) throws IOException {
        Path root = Files.createTempDirectory("bvfmu-java-test");
        TEMPORARY.add(root);
        Path folder = Files.createDirectories(root.resolve(folderName));
        if (propertyLines.length > 0) {
            Files.write(folder.resolve(BrivatSim.MODEL_SELECTION_FILE), Arrays.asList(propertyLines),
                    StandardCharsets.UTF_8);
        }
        return folder;
    }

    private static String modelLine(Class<?> modelClass) {
        return BrivatSim.MODEL_CLASS_KEY + "=" + modelClass.getName();
    }

    // ---- The tests ----

    /** Every spelling of the resources folder that hosts pass finds the same model. */
    @Test
    public void resourceLocationsInEveryFormAreAccepted() throws IOException {
        Path folder = resources("res ü%", modelLine(SumModel.class)).toAbsolutePath();
        String path = folder.toString();
        String uri = folder.toUri().toString(); // percent-encoded, with a trailing slash
        String[] locations = {
            uri,
            uri.substring(0, uri.length() - 1),
            "file:" + path,
            "file://" + path + "/",
            "file://localhost" + path,
            "FILE:" + path,
            path,
            path + "/",
        };
        BrivatSim sim = BrivatSim.create();
        for (String location : locations) {
            boolean ok = sim.doInstantiate("where", location);
            check(ok, "instantiate with resource location '" + location + "': " + sim.getLasterror());
            check("7".equals(sim.getProp("where", "number_of_reals")), "counts after location '" + location + "'");
            sim.doFreeInstance("where");
        }
    }

    @Test
    public void percentDecodingKeepsStrayPercentSigns() {
        String[][] cases = {
            {"/a%20b", "/a b"},
            {"/%C3%BC", "/ü"},
            {"/100%", "/100%"},
            {"/50%zz", "/50%zz"},
            {"/plain", "/plain"},
        };
        for (String[] c : cases) {
            String decoded = ResourceLocation.percentDecode(c[0]);
            check(c[1].equals(decoded), "decode '" + c[0] + "' gave '" + decoded + "', expected '" + c[1] + "'");
        }
    }

    /** Each broken FMU set-up fails instantiation with a text that names the cause. */
    @Test
    public void brokenSetupsFailInstantiationWithTheirCause() throws IOException {
        Object[][] cases = {
            // resources folder, or null for none given; expected fragment of the error
            {resources("empty").toString(), "model.properties not found"},
            {resources("nokey", "other=1").toString(), "names no model class"},
            {resources("missing", "model.class=no.such.Model").toString(), "'no.such.Model' not found"},
            {resources("notmodel", modelLine(NotAModel.class)).toString(), "does not implement"},
            {resources("ctor", modelLine(FailingConstructorModel.class)).toString(), "no licence for this model"},
            {resources("args", modelLine(ArgumentConstructorModel.class)).toString(), "no public constructor"},
            {resources("short", modelLine(ShortStartModel.class)).toString(), "1 start values for 2 inputs"},
            {resources("noextra", modelLine(ConfiguredModel.class), "offset=1").toString(), "extra.txt"},
            {"", "no resource location given"},
            {null, "no resource location given"},
            {"file://elsewhere/x", "names the host 'elsewhere'"},
        };
        BrivatSim sim = BrivatSim.create();
        for (Object[] c : cases) {
            boolean ok = sim.doInstantiate("broken", (String) c[0]);
            check(!ok, "instantiate with " + c[0] + " should fail");
            checkError((String) c[1], "instantiate with " + c[0]);
            checkError("doInstantiate of instance 'broken'", "instantiate with " + c[0]);
            check("".equals(sim.getProp("broken", "number_of_reals")), "no instance left after a failure");
        }
    }

    /** The model reads its own settings and packaged files. */
    @Test
    public void modelSeesItsPropertiesAndResourceFiles() throws IOException {
        Path folder = resources("configured", modelLine(ConfiguredModel.class), "offset=1.5");
        Files.writeString(folder.resolve("extra.txt"), "0.25\n");
        BrivatSim sim = BrivatSim.create();
        check(sim.doInstantiate("configured", folder.toString()), "instantiate configured: " + sim.getLasterror());
        checkOutputs(sim.getData("configured"), new double[] {1.75, 1.75}, "outputs from properties and file");
        sim.doFreeInstance("configured");
    }

    /** A whole run: counts, start values, set inputs, steps, terminate, free. */
    @Test
    public void runFollowsTheLibrarysCallSequence() throws IOException {
        Path folder = resources("sum", modelLine(SumModel.class));
        BrivatSim sim = BrivatSim.create();
        check(sim.doInitConnection(), "connection");
        check(sim.doInstantiate("run", folder.toUri().toString()), "instantiate: " + sim.getLasterror());
        check("2".equals(sim.getProp("run", "number_of_outputs")), "number_of_outputs");
        check("3".equals(sim.getProp("run", "number_of_inputs")), "number_of_inputs");
        check("7".equals(sim.getProp("run", "number_of_reals")), "number_of_reals is 2 nOut + nIn");
        check("".equals(sim.getProp("run", "colour")), "an unknown property is empty");
        checkError("unknown property 'colour'", "unknown property");

        check(sim.doSetupExperiment("run", 2.0, true, 5.0), "setup");
        // Before initialization, outputs preview the initialization with the start values.
        checkOutputs(sim.getData("run"), new double[] {6, 2}, "preview with start values");
        sim.setReal("run", 5, 10.0); // input 1
        sim.setReal("run", 0, 99.0); // output block: not an input, ignored
        sim.setReal("run", 3, 99.0); // output copy block: ignored
        sim.setReal("run", 7, 99.0); // beyond the inputs: ignored
        sim.setReal("run", -1, 99.0); // reference 4294967295: ignored
        checkOutputs(sim.getData("run"), new double[] {14, 2}, "preview after setting input 1");
        checkValues(sim.getData("run"), new double[] {14, 2, 14, 2, 1, 10, 3},
                "the whole layout: outputs, their copy, the inputs in effect");
        check(sim.doInitializeModel("run"), "initialize: " + sim.getLasterror());
        checkOutputs(sim.getData("run"), new double[] {14, 2}, "outputs after initialization");

        // The library's input block holds 0 where the host never set a value.
        check(sim.doStepModel("run", 2.0, 0.5, new double[] {0, 10, 0}), "step: " + sim.getLasterror());
        checkOutputs(sim.getData("run"), new double[] {14, 2.5}, "unset inputs keep their start values");
        sim.setReal("run", 4, -4.0);
        check(sim.doStepModel("run", 2.5, 0.5, new double[] {-4, 10, 0}), "second step");
        checkOutputs(sim.getData("run"), new double[] {9, 3.0}, "a set input is taken from the step's array");

        sim.doTerminate("run");
        checkOutputs(sim.getData("run"), new double[] {9, 3.0}, "outputs survive termination");
        check(!sim.doStepModel("run", 3.0, 0.5, new double[3]), "no step after termination");
        checkError("terminated", "step after termination");

        // A reset host sets up and initializes again.
        check(sim.doSetupExperiment("run", 0.0, false, 0.0), "setup again");
        check(sim.doInitializeModel("run"), "initialize again");
        check(sim.doStepModel("run", 0.0, 1.0, new double[] {-4, 10, 0}), "step after re-initialization");
        checkOutputs(sim.getData("run"), new double[] {9, 1.0}, "outputs after re-initialization");

        sim.doFreeInstance("run");
        check("".equals(sim.getProp("run", "number_of_reals")), "freed instance is gone");
        checkError("unknown instance", "getProp after free");
        check(sim.doInstantiate("run", folder.toString()), "the name is free again after doFreeInstance");
        sim.doFreeInstance("run");
    }

    /** Calls that cannot be served leave a text naming the call, the instance and the cause. */
    @Test
    public void refusedCallsExplainThemselves() throws IOException {
        Path folder = resources("refusals", modelLine(SumModel.class));
        BrivatSim sim = BrivatSim.create();
        check(sim.doInstantiate("r", folder.toString()), "instantiate");

        check(!sim.doInstantiate("r", folder.toString()), "a second instance of a live name");
        checkError("doInstantiate of instance 'r': the name is in use", "a second instance of a live name");
        check(!sim.doStepModel("r", 0, 0.1, new double[3]), "step before initialization");
        checkError("not initialized", "step before initialization");
        check(sim.doInitializeModel("r"), "initialize");
        Object[][] stepCases = {
            {new double[2], 0.1, "wrong number of inputs: got 2, expected 3"},
            {new double[4], 0.1, "wrong number of inputs: got 4, expected 3"},
            {null, 0.1, "no input array given"},
            {new double[3], Double.NaN, "cannot step from time 0.0 by NaN"},
            {new double[3], 0.0, "cannot step"},
        };
        for (Object[] c : stepCases) {
            check(!sim.doStepModel("r", 0, (Double) c[1], (double[]) c[0]), "step " + c[2] + " should fail");
            checkError("doStepModel of instance 'r': " + c[2], "step " + c[2]);
        }

        String[] unknownName = {"nobody", null};
        for (String name : unknownName) {
            check(!sim.doSetupExperiment(name, 0, false, 0), "setup of unknown " + name);
            checkError("doSetupExperiment of instance '" + name + "': unknown instance", "setup of unknown");
            check(!sim.doInitializeModel(name), "initialize of unknown " + name);
            check(!sim.doStepModel(name, 0, 1, new double[0]), "step of unknown " + name);
            // getData and setReal have no result that could say so: they throw, with the reason as message.
            checkThrowsCallFailed(() -> sim.getData(name), "getData of instance '" + name + "': unknown instance");
            check("".equals(sim.getProp(name, "number_of_reals")), "counts of unknown " + name);
            checkThrowsCallFailed(() -> sim.setReal(name, 0, 1), "setReal of instance '" + name + "': unknown instance");
            checkError("setReal of instance '" + name + "': unknown instance", "setReal of unknown");
            sim.doTerminate(name);
            checkError("doTerminate of instance '" + name + "': unknown instance", "terminate of unknown");
            sim.doFreeInstance(name);
            checkError("doFreeInstance of instance '" + name + "': unknown instance", "free of unknown");
        }
        sim.doFreeInstance("r");
    }

    private static StackTraceElement frame(String className, String method, String file, int line) {
        return new StackTraceElement(className, method, file, line);
    }

    private static <T extends Throwable> T thrownAt(T e, StackTraceElement... frames) {
        e.setStackTrace(frames);
        return e;
    }

    /**
     * A failure's text names the first frame of the model's own code after its class and message, skipping
     * the runtime's and bvfmu's frames, and does the same for each cause.
     */
    @Test
    public void failureTextsNameTheModelsOwnLine() {
        StackTraceElement pump = frame("com.example.Pump", "step", "Pump.java", 42);
        StackTraceElement declared = frame("brivat.vantrel.model.DeclaredModel", "step", "DeclaredModel.java", 80);
        StackTraceElement sim = frame("brivat.vantrel.BrivatSim", "doStepModel", "BrivatSim.java", 200);
        StackTraceElement parse = frame("jdk.internal.math.FloatingDecimal", "readJavaFormatString", null, -1);
        StackTraceElement testModel = frame("brivat.vantrel.BrivatSimTest$PickyModel", "step", "BrivatSimTest.java", 7);
        Object[][] cases = {
            {thrownAt(new IllegalStateException("overheated at t=7.0"), pump, declared, sim),
                "java.lang.IllegalStateException: overheated at t=7.0 (in com.example.Pump.step, Pump.java:42)"},
            {thrownAt(new NumberFormatException("For input string: \"x\""), parse, pump, declared),
                "java.lang.NumberFormatException: For input string: \"x\" (in com.example.Pump.step, Pump.java:42)"},
            {thrownAt(new IllegalStateException("from a model of this package"), testModel, sim),
                "java.lang.IllegalStateException: from a model of this package "
                    + "(in brivat.vantrel.BrivatSimTest$PickyModel.step, BrivatSimTest.java:7)"},
            {thrownAt(new IllegalStateException("no model frame"), declared, sim),
                "java.lang.IllegalStateException: no model frame"},
            {thrownAt(new UnsupportedOperationException(), frame("com.example.Gen", "run", null, -1)),
                "java.lang.UnsupportedOperationException (in com.example.Gen.run, unknown file)"},
            {thrownAt(new IllegalStateException("pump stopped", thrownAt(new java.io.IOException("sensor lost",
                    thrownAt(new ArithmeticException("/ by zero"), frame("com.example.Sensor", "scale", "Sensor.java",
                    9))), frame("com.example.Sensor", "read", "Sensor.java", 17), pump)), pump, declared),
                "java.lang.IllegalStateException: pump stopped (in com.example.Pump.step, Pump.java:42); caused by "
                    + "java.io.IOException: sensor lost (in com.example.Sensor.read, Sensor.java:17); caused by "
                    + "java.lang.ArithmeticException: / by zero (in com.example.Sensor.scale, Sensor.java:9)"},
        };
        for (Object[] row : cases) {
            String text = FailureText.of((Throwable) row[0]);
            check(text.equals(row[1]), "failure text '" + text + "', expected '" + row[1] + "'");
        }
        Throwable deep = new IllegalStateException("0");
        for (int i = 1; i <= 20; i++) {
            deep = new IllegalStateException(Integer.toString(i), deep);
        }
        String chain = FailureText.of(deep);
        check(chain.endsWith("; caused by ...") && !chain.contains(": 10 "), "a long cause chain is cut: " + chain);
    }

    /** One instance's failing model does not disturb another instance of the same class. */
    @Test
    public void modelFailuresStayWithTheirInstance() throws IOException {
        Path folder = resources("picky", modelLine(PickyModel.class));
        BrivatSim first = BrivatSim.create();
        check(first.doInstantiate("a", folder.toString()) && first.doInitializeModel("a"), "instantiate a");
        // The library makes a new object per instance and then calls the newest one for all.
        BrivatSim second = BrivatSim.create();
        check(second.doInstantiate("b", folder.toString()) && second.doInitializeModel("b"), "instantiate b");

        // As the library does, every input reaches setReal before it reaches a step.
        second.setReal("a", 2, -2);
        second.setReal("b", 2, 3);
        check(!second.doStepModel("a", 0.0, 0.1, new double[] {-2}), "a's failing step");
        checkError("doStepModel of instance 'a': the model failed: java.lang.IllegalStateException: "
                + "input must not be negative, got -2.0 at t=0.0 (in brivat.vantrel.BrivatSimTest$PickyModel.step, "
                + "BrivatSimTest.java:", "a model exception names its class, message and line");
        check(second.doStepModel("b", 0.0, 0.1, new double[] {3}), "b steps on");
        checkOutputs(second.getData("b"), new double[] {3}, "b's outputs");
        checkOutputs(second.getData("a"), new double[] {0}, "a keeps the outputs of its last good step");
        second.setReal("a", 2, 1);
        check(second.doStepModel("a", 0.0, 0.1, new double[] {1}), "a can step again with good inputs");
        first.doFreeInstance("a");
        second.doFreeInstance("b");
    }

    /** Every method of the model that throws makes its failure seen: as a failed call, or on System.err. */
    @Test
    public void modelExceptionsReachTheCallerFromEveryMethod() throws IOException {
        Path folder = resources("lifecycle", modelLine(FailingLifecycleModel.class));
        BrivatSim sim = BrivatSim.create();
        check(sim.doInstantiate("l", folder.toString()), "instantiate l");
        sim.setReal("l", 4, -1.0); // the first input
        String reason = "getData of instance 'l': the model failed: java.lang.IllegalArgumentException: "
                + "negative start input -1.0";
        checkThrowsCallFailed(() -> sim.getData("l"), reason);
        check(!sim.doInitializeModel("l"), "initialization with a negative input fails");
        checkError("doInitializeModel of instance 'l': the model failed: java.lang.IllegalArgumentException",
                "initialize's exception");
        sim.setReal("l", 4, 1.0);
        check(sim.doInitializeModel("l"), "initialization with a good input");

        java.io.PrintStream err = System.err;
        java.io.ByteArrayOutputStream captured = new java.io.ByteArrayOutputStream();
        System.setErr(new java.io.PrintStream(captured, true, StandardCharsets.UTF_8));
        try {
            sim.doTerminate("l");
        } finally {
            System.setErr(err);
        }
        String written = captured.toString(StandardCharsets.UTF_8);
        check(written.startsWith("bvfmu: doTerminate of instance 'l': the model failed: java.lang.IllegalStateException: "
                + "valve stuck (in brivat.vantrel.BrivatSimTest$FailingLifecycleModel.terminate")
                && written.endsWith(System.lineSeparator()) && written.split("\n").length == 1,
                "terminate's exception on System.err as one line, got: " + written);
        checkError("valve stuck", "terminate's exception as the last error");
        sim.doFreeInstance("l");
    }

    @Test
    public void wrongOutputCountFailsTheStep() throws IOException {
        Path folder = resources("long", modelLine(LongOutputModel.class));
        BrivatSim sim = BrivatSim.create();
        check(sim.doInstantiate("long", folder.toString()) && sim.doInitializeModel("long"), "instantiate long");
        check(!sim.doStepModel("long", 0, 1, new double[0]), "step returning 2 outputs for 1");
        checkError("the model's step returned 2 outputs, expected 1", "wrong output count");
        checkOutputs(sim.getData("long"), new double[] {0}, "outputs unchanged after the failed step");
        sim.doFreeInstance("long");
    }

    /**
     * Each thread reads the reason of its own latest failure, whatever other
     * threads fail in between; instances stepped on several threads at once
     * give what they give stepped one after another.
     */
    @Test
    public void threadsKeepTheirOwnLastErrorAndInstancesStepSideBySide() throws Exception {
        BrivatSim sim = BrivatSim.create();
        CyclicBarrier barrier = new CyclicBarrier(2);
        String[] seen = new String[2];
        Thread[] threads = new Thread[2];
        for (int k = 0; k < 2; k++) {
            final int me = k;
            threads[k] = new Thread(() -> {
                try {
                    if (me == 0) {
                        sim.doInitializeModel("never-made-a");
                    }
                    barrier.await(); // thread 0 has failed
                    if (me == 1) {
                        sim.doInitializeModel("never-made-b");
                    }
                    barrier.await(); // thread 1 has failed after it
                    seen[me] = sim.getLasterror();
                } catch (Exception e) {
                    seen[me] = "interrupted: " + e;
                }
            });
            threads[k].start();
        }
        for (Thread t : threads) {
            t.join();
        }
        check(seen[0].contains("'never-made-a'"), "thread 0 reads its own failure, not another thread's: " + seen[0]);
        check(seen[1].contains("'never-made-b'"), "thread 1 reads its own failure: " + seen[1]);

        Path folder = resources("parallel", modelLine(SumModel.class));
        int instances = 4;
        int steps = 2000;
        double[][] alone = new double[instances][];
        for (int i = 0; i < instances; i++) {
            alone[i] = runSumModel(sim, "alone" + i, folder, i, steps);
        }
        double[][] together = new double[instances][];
        Thread[] runners = new Thread[instances];
        for (int i = 0; i < instances; i++) {
            final int me = i;
            runners[i] = new Thread(() -> together[me] = runSumModel(sim, "together" + me, folder, me, steps));
            runners[i].start();
        }
        for (Thread t : runners) {
            t.join();
        }
        for (int i = 0; i < instances; i++) {
            check(Arrays.equals(alone[i], together[i]), "instance " + i + " gives the same outputs on its own thread");
        }
    }

    /** Instantiates, steps with inputs that depend on seed and the step, frees; the last outputs. */
    private static double[] runSumModel(BrivatSim sim, String name, Path folder, int seed, int steps) {
        if (!sim.doInstantiate(name, folder.toString()) || !sim.doSetupExperiment(name, 0.0, false, 0.0)
                || !sim.doInitializeModel(name)) {
            return new double[] {Double.NaN};
        }
        double[] sums = new double[steps];
        for (int k = 0; k < steps; k++) {
            double[] inputs = {seed, k, seed * k};
            sim.setReal(name, 4, inputs[0]);
            if (!sim.doStepModel(name, 0.1 * k, 0.1, inputs)) {
                return new double[] {Double.NaN};
            }
            sums[k] = sim.getData(name)[0];
        }
        sim.doFreeInstance(name);
        return sums;
    }

    @AfterClass
    public static void removeTemporaryFolders() throws IOException {
        for (Path root : TEMPORARY) {
            try (Stream<Path> paths = Files.walk(root)) {
                paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }
}
