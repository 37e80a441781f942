package brivat.vantrel;

import brivat.vantrel.model.CoSimModel;
import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.ModelDeclarations;
import java.io.IOException;
import java.io.Reader;
import java.lang.reflect.InvocationTargetException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.ConcurrentHashMap;

/**
 * The simulation object that the bvfmu FMU library calls through JNI.
 *
 * <p>The library reaches this class by FindClass, creates objects with
 * {@link #create} and calls the public methods below with the FMU instance's
 * name as the key. It makes a new object at every fmi2Instantiate and then
 * sends the calls of every live instance to the newest one, so the instances
 * are kept per process, not per object.
 *
 * <p>Several host threads may call at once, each for instances of its own
 * (the calls of one instance come from one thread at a time). The instances
 * are kept in a concurrent map and each one's state is changed under its own
 * lock; the last error is kept per calling thread, since the library asks for
 * it on the thread whose call failed, right after that call.
 *
 * <p>Each failure becomes a text for {@link #getLasterror} and a result the
 * library reads as failed: false from the boolean methods, an empty text from
 * {@link #getProp}. {@link #setReal} and {@link #getData} have no result that
 * could say so, so they throw a {@link CallFailed} instead, which fails the
 * FMI call. {@link #doTerminate}'s result is read by no one: a failure of
 * the model's terminate is written to the VM's error stream.
 */
public final class BrivatSim {

    /** The file in the FMU's resources folder that selects the model class. */
    public static final String MODEL_SELECTION_FILE = "model.properties";
    /** The key of the model class in {@link #MODEL_SELECTION_FILE}. */
    public static final String MODEL_CLASS_KEY = "model.class";
    /** The key of the oldest Java release that runs the model's classes, written by the packager. */
    public static final String JAVA_RELEASE_KEY = "model.java.release";

    private static final Map<String, Instance> INSTANCES = new ConcurrentHashMap<>();
    private static final ThreadLocal<String> LAST_ERROR = ThreadLocal.withInitial(() -> "");

    /** What {@link #attempt} answers for a failure that must be thrown. */
    private static final Object FAILED = new Object();

    private enum Phase { INSTANTIATED, INITIALIZED, TERMINATED }

    /** One FMU instance: its model and what the host has told it. */
    private static final class Instance {
        final CoSimModel model;
        final int nOut;
        final int nIn;
        /** The inputs in effect: start values until the host sets them. */
        final double[] inputs;
        final boolean[] inputSet;
        Phase phase = Phase.INSTANTIATED;
        double startTime;
        double[] outputs;

        Instance(CoSimModel model, int nOut, int nIn, double[] startInputs) {
            this.model = model;
            this.nOut = nOut;
            this.nIn = nIn;
            this.inputs = startInputs.clone();
            this.inputSet = new boolean[nIn];
            this.outputs = new double[nOut];
        }
    }

    /**
     * Thrown by the methods whose result cannot report a failure; its message
     * is the text {@link #getLasterror} then answers. It has no stack trace:
     * the text names the failure.
     */
    public static final class CallFailed extends RuntimeException {
        private static final long serialVersionUID = 1L;

        CallFailed(String reason) {
            super(reason, null, false, false);
        }
    }

    @FunctionalInterface
    private interface Work<T> {
        T run() throws Exception;
    }

    private BrivatSim() {
    }

    /** The factory the library calls; every object serves every instance. */
    public static BrivatSim create() {
        return new BrivatSim();
    }

    public boolean doInitConnection() {
        return true;
    }

    /**
     * Reads {@code model.properties} from the resource location (a file URI
     * or a path of the FMU's resources folder), creates the model class it
     * names and records the new model under the instance name.
     */
    public boolean doInstantiate(String name, String resourceLocation) {
        return attempt("doInstantiate", name, false, () -> {
            if (name == null || name.isEmpty()) {
                throw new SimFailure("no instance name given");
            }
            if (INSTANCES.containsKey(name)) {
                throw new SimFailure("the name is in use by a live instance; free that one first "
                        + "or choose another name");
            }
            Path resources = ResourceLocation.toDirectory(resourceLocation);
            Properties properties = readModelSelection(resources, resourceLocation);
            CoSimModel model = createModel(properties, resources);
            modelCall(() -> {
                model.instantiate(resources, properties);
                return null;
            });
            Instance instance = checkedInstance(model);
            if (INSTANCES.putIfAbsent(name, instance) != null) {
                throw new SimFailure("the name is in use by a live instance");
            }
            return true;
        });
    }

    /** The reason of the latest failure on the calling thread; empty when none has failed there. */
    public String getLasterror() {
        return LAST_ERROR.get();
    }

    /**
     * Answers "number_of_reals" (2 nOut + nIn), "number_of_outputs" and
     * "number_of_inputs" as decimal texts; an empty text for anything else.
     */
    public String getProp(String name, String key) {
        return attempt("getProp", name, "", () -> {
            Instance instance = find(name);
            if ("number_of_outputs".equals(key)) {
                return Integer.toString(instance.nOut);
            }
            if ("number_of_inputs".equals(key)) {
                return Integer.toString(instance.nIn);
            }
            if ("number_of_reals".equals(key)) {
                return Long.toString(2L * instance.nOut + instance.nIn);
            }
            throw new SimFailure("unknown property '" + key + "'");
        });
    }

    public boolean doSetupExperiment(String name, double startTime, boolean stopTimeDefined, double stopTime) {
        return attempt("doSetupExperiment", name, false, () -> {
            Instance instance = find(name);
            synchronized (instance) {
                modelCall(() -> {
                    instance.model.setup(startTime, stopTimeDefined, stopTime);
                    return null;
                });
                instance.startTime = startTime;
                instance.phase = Phase.INSTANTIATED;
            }
            return true;
        });
    }

    public boolean doInitializeModel(String name) {
        return attempt("doInitializeModel", name, false, () -> {
            Instance instance = find(name);
            synchronized (instance) {
                instance.outputs = initialOutputs(instance);
                instance.phase = Phase.INITIALIZED;
            }
            return true;
        });
    }

    /**
     * Records the value of an input. The library hands over every real it
     * stores; references outside the input block are outputs that the model
     * computes, and are ignored here.
     */
    public void setReal(String name, int valueReference, double value) {
        attemptOrThrow("setReal", name, () -> {
            Instance instance = find(name);
            // The library passes the unsigned reference's 32 bits as an int.
            long index = Integer.toUnsignedLong(valueReference) - 2L * instance.nOut;
            if (index >= 0 && index < instance.nIn) {
                synchronized (instance) {
                    instance.inputs[(int) index] = value;
                    instance.inputSet[(int) index] = true;
                }
            }
            return null;
        });
    }

    /**
     * The outputs in output order: those of the last step, or of the
     * initialization. Before the model is initialized, the outputs that
     * initialization would give with the inputs set so far.
     *
     * <p>The outputs are followed by the library's whole layout of reals: the
     * output copy and the inputs in effect. The library stores every element
     * it receives in order, so its input block then holds the start value of
     * every input the host never set, and fmi2GetReal answers it.
     */
    public double[] getData(String name) {
        return attemptOrThrow("getData", name, () -> {
            Instance instance = find(name);
            synchronized (instance) {
                double[] outputs = instance.phase == Phase.INSTANTIATED ? initialOutputs(instance) : instance.outputs;
                return layout(instance, outputs);
            }
        });
    }

    /** Outputs, the same outputs again, then the inputs: 2 nOut + nIn values. */
    private static double[] layout(Instance instance, double[] outputs) {
        double[] reals = new double[2 * instance.nOut + instance.nIn];
        System.arraycopy(outputs, 0, reals, 0, instance.nOut);
        System.arraycopy(outputs, 0, reals, instance.nOut, instance.nOut);
        System.arraycopy(instance.inputs, 0, reals, 2 * instance.nOut, instance.nIn);
        return reals;
    }

    /**
     * Advances the model from {@code time} by {@code stepSize}. {@code inputs}
     * is the library's input block and must hold nIn values; an entry the host
     * never set is replaced by the input's start value.
     */
    public boolean doStepModel(String name, double time, double stepSize, double[] inputs) {
        return attempt("doStepModel", name, false, () -> {
            Instance instance = find(name);
            synchronized (instance) {
                if (instance.phase != Phase.INITIALIZED) {
                    throw new SimFailure(instance.phase == Phase.TERMINATED
                            ? "the instance is terminated; initialize it again before stepping"
                            : "the model is not initialized yet");
                }
                if (inputs == null) {
                    throw new SimFailure("no input array given, expected " + instance.nIn + " inputs");
                }
                if (inputs.length != instance.nIn) {
                    throw new SimFailure("wrong number of inputs: got " + inputs.length + ", expected "
                            + instance.nIn);
                }
                if (!(stepSize > 0) || Double.isInfinite(stepSize) || !Double.isFinite(time)) {
                    throw new SimFailure("cannot step from time " + time + " by " + stepSize);
                }
                for (int i = 0; i < instance.nIn; i++) {
                    if (instance.inputSet[i]) {
                        instance.inputs[i] = inputs[i];
                    }
                }
                double[] outputs = modelCall(() -> instance.model.step(time, stepSize, instance.inputs.clone()));
                instance.outputs = checkedOutputs(instance, outputs, "step");
            }
            return true;
        });
    }

    public void doTerminate(String name) {
        Boolean terminated = attempt("doTerminate", name, Boolean.FALSE, () -> {
            Instance instance = find(name);
            synchronized (instance) {
                instance.phase = Phase.TERMINATED;
                modelCall(() -> {
                    instance.model.terminate();
                    return null;
                });
            }
            return Boolean.TRUE;
        });
        if (!terminated) {
            System.err.println("bvfmu: " + LAST_ERROR.get());
        }
    }

    /** Forgets the instance; its name can be used again. */
    public void doFreeInstance(String name) {
        attempt("doFreeInstance", name, null, () -> {
            if (name == null || INSTANCES.remove(name) == null) {
                throw unknownInstance();
            }
            return null;
        });
    }

    /**
     * Runs one public method's work. Whatever it throws becomes the method's
     * fallback result and the last error, so nothing reaches the JNI caller.
     */
    private static <T> T attempt(String method, String name, T fallback, Work<T> work) {
        try {
            return work.run();
        } catch (SimFailure e) {
            LAST_ERROR.set(method + " of instance '" + name + "': " + e.getMessage());
        } catch (Throwable e) {
            LAST_ERROR.set(method + " of instance '" + name + "': unexpected " + describe(e));
        }
        return fallback;
    }

    /** As {@link #attempt}, for a method whose result cannot report a failure: it throws {@link CallFailed}. */
    @SuppressWarnings("unchecked")
    private static <T> T attemptOrThrow(String method, String name, Work<T> work) {
        Object result = attempt(method, name, FAILED, () -> work.run());
        if (result == FAILED) {
            throw new CallFailed(LAST_ERROR.get());
        }
        return (T) result;
    }

    /** Runs a call into the model; whatever it throws is reported as the model's failure. */
    private static <T> T modelCall(Work<T> work) throws SimFailure {
        try {
            return work.run();
        } catch (SimFailure e) {
            throw e;
        } catch (Throwable e) {
            throw new SimFailure("the model failed: " + describe(e));
        }
    }

    private static double[] initialOutputs(Instance instance) throws SimFailure {
        double[] outputs = modelCall(() -> instance.model.initialize(instance.startTime, instance.inputs.clone()));
        return checkedOutputs(instance, outputs, "initialize");
    }

    private static double[] checkedOutputs(Instance instance, double[] outputs, String method)
            throws SimFailure {
        if (outputs == null || outputs.length != instance.nOut) {
            throw new SimFailure("the model's " + method + " returned "
                    + (outputs == null ? "no array" : outputs.length + " outputs") + ", expected "
                    + instance.nOut);
        }
        return outputs.clone();
    }

    private static Instance find(String name) throws SimFailure {
        Instance instance = name == null ? null : INSTANCES.get(name);
        if (instance == null) {
            throw unknownInstance();
        }
        return instance;
    }

    private static SimFailure unknownInstance() {
        return new SimFailure("unknown instance (never instantiated, or freed already)");
    }

    private static Properties readModelSelection(Path resources, String resourceLocation) throws SimFailure {
        Path file = resources.resolve(MODEL_SELECTION_FILE);
        if (!Files.isRegularFile(file)) {
            throw new SimFailure("model selection file " + file + " not found (resource location '"
                    + resourceLocation + "')");
        }
        Properties properties = new Properties();
        try (Reader reader = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
            properties.load(reader);
        } catch (IOException | IllegalArgumentException e) {
            throw new SimFailure("cannot read model selection file " + file + ": " + describe(e));
        }
        return properties;
    }

    private static CoSimModel createModel(Properties properties, Path resources) throws SimFailure {
        String className = properties.getProperty(MODEL_CLASS_KEY, "").trim();
        if (className.isEmpty()) {
            throw new SimFailure("model selection file " + resources.resolve(MODEL_SELECTION_FILE)
                    + " names no model class (" + MODEL_CLASS_KEY + "=...)");
        }
        checkJavaRelease(properties.getProperty(JAVA_RELEASE_KEY, "").trim(), className);
        Class<?> modelClass = loadClass(className, resources);
        if (!CoSimModel.class.isAssignableFrom(modelClass)) {
            throw new SimFailure("model class '" + className + "' does not implement "
                    + CoSimModel.class.getName());
        }
        try {
            return (CoSimModel) modelClass.getConstructor().newInstance();
        } catch (NoSuchMethodException e) {
            throw new SimFailure("model class '" + className + "' has no public constructor without arguments");
        } catch (InvocationTargetException e) {
            throw new SimFailure("the constructor of model class '" + className + "' failed: "
                    + describe(e.getCause()));
        } catch (ReflectiveOperationException | LinkageError | RuntimeException e) {
            throw new SimFailure("cannot create model class '" + className + "': " + describe(e));
        }
    }

    /** A model compiled for a newer Java than this VM's would fail to load with a less helpful error. */
    private static void checkJavaRelease(String needed, String className) throws SimFailure {
        int release;
        try {
            release = needed.isEmpty() ? 0 : Integer.parseInt(needed);
        } catch (NumberFormatException e) {
            throw new SimFailure(JAVA_RELEASE_KEY + "=" + needed + " in " + MODEL_SELECTION_FILE + " is not a number");
        }
        int running = Runtime.version().feature();
        if (release > running) {
            throw new SimFailure("model class '" + className + "' needs Java " + release + " or later, and this VM "
                    + "is Java " + running + ": run the host with a newer Java, or package the model compiled with "
                    + "--release " + running);
        }
    }

    /**
     * Looks in the thread's context class loader first (which a host such as
     * JPype may have extended), then in the loader that found this class.
     */
    private static Class<?> loadClass(String className, Path resources) throws SimFailure {
        ClassLoader context = Thread.currentThread().getContextClassLoader();
        ClassLoader own = BrivatSim.class.getClassLoader();
        for (ClassLoader loader : new ClassLoader[] {context, own}) {
            if (loader == null) {
                continue;
            }
            try {
                return Class.forName(className, true, loader);
            } catch (ClassNotFoundException e) {
                // Try the next loader.
            } catch (LinkageError e) {
                throw new SimFailure("cannot load model class '" + className + "': " + describe(e));
            }
        }
        throw new SimFailure("model class '" + className + "' not found; the jars in " + resources
                + " must be on the class path of the Java VM when it starts");
    }

    private static String describe(Throwable e) {
        return FailureText.of(e);
    }

    private static Instance checkedInstance(CoSimModel model) throws SimFailure {
        String className = model.getClass().getName();
        int nOut = modelCall(model::numberOfOutputs);
        int nIn = modelCall(model::numberOfInputs);
        if (nOut < 0 || nIn < 0) {
            throw new SimFailure("model class '" + className + "' reports " + nOut + " outputs and " + nIn
                    + " inputs; neither may be negative");
        }
        double[] start = modelCall(model::startInputs);
        if (start == null || start.length != nIn) {
            throw new SimFailure("model class '" + className + "' gives "
                    + (start == null ? "no start values" : start.length + " start values") + " for " + nIn
                    + " inputs");
        }
        String disagreement = modelCall(() -> declarationsDisagree(model));
        if (disagreement != null) {
            throw new SimFailure(disagreement);
        }
        return new Instance(model, nOut, nIn, start);
    }

    /**
     * A model that implements CoSimModel itself may still declare its
     * variables with annotations (for the generated model description); its
     * own answers must then match them. A DeclaredModel answers from them.
     */
    private static String declarationsDisagree(CoSimModel model) {
        if (model instanceof DeclaredModel) {
            return null;
        }
        ModelDeclarations declarations = ModelDeclarations.of(model.getClass());
        return declarations.isEmpty() ? null : declarations.disagreementWith(model);
    }
}
