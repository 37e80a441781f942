package bvtest;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * What the BrivatSim test double answers, and the log of every call it gets.
 *
 * The C++ test host drives this class through JNI: it scripts the answers
 * before a test, resets them between tests and reads the call log back.
 * Everything is static because the library creates the simulation objects
 * itself; all methods are synchronized because the library may call from any
 * thread.
 */
public final class Script {
    private Script() {}

    /** One call that reached the test double. */
    private static final class Call {
        final String method;
        final Object[] args;
        final String threadName;
        final long threadId;
        final boolean threadDaemon;
        final int target;

        Call(String method, int target, Object[] args) {
            this.method = method;
            this.target = target;
            this.args = args;
            Thread t = Thread.currentThread();
            this.threadName = t.getName();
            this.threadId = t.getId();
            this.threadDaemon = t.isDaemon();
        }
    }

    /** A scripted answer that may itself be null (ArrayDeque refuses null elements). */
    private static final class Answer<T> {
        final T value;

        Answer(T value) {
            this.value = value;
        }
    }

    private static final List<Call> calls = new ArrayList<>();
    private static final Map<String, Boolean> answers = new HashMap<>();
    private static final Map<String, ArrayDeque<Boolean>> queuedAnswers = new HashMap<>();
    private static final Map<String, String> props = new HashMap<>();
    private static final Map<String, String> instanceProps = new HashMap<>();
    private static final ArrayDeque<Answer<double[]>> queuedData = new ArrayDeque<>();
    private static final Map<String, String> throwing = new HashMap<>();
    private static final List<WeakReference<Object>> simObjects = new ArrayList<>();
    private static double[] data;
    private static String lastError;
    private static boolean createReturnsNull;
    private static boolean recording;
    private static int createdSimObjects;

    // What the VM's ExceptionDescribe prints goes through System.err: keep a
    // copy for the tests and still show it on the process's stderr.
    private static final ByteArrayOutputStream errCopy = new ByteArrayOutputStream();

    static {
        final PrintStream original = System.err;
        OutputStream tee = new OutputStream() {
            @Override
            public void write(int b) {
                synchronized (errCopy) {
                    errCopy.write(b);
                }
                original.write(b);
            }

            @Override
            public void write(byte[] b, int off, int len) {
                synchronized (errCopy) {
                    errCopy.write(b, off, len);
                }
                original.write(b, off, len);
            }

            @Override
            public void flush() {
                original.flush();
            }
        };
        System.setErr(new PrintStream(tee, true, StandardCharsets.UTF_8));
        reset();
    }

    // ---- scripting, called by the test host --------------------------------

    /** Back to the defaults: every boolean method true, 5 reals, 2 outputs, 1 input, data {1, 2}. */
    public static synchronized void reset() {
        calls.clear();
        answers.clear();
        queuedAnswers.clear();
        props.clear();
        instanceProps.clear();
        queuedData.clear();
        throwing.clear();
        simObjects.clear();
        props.put("number_of_reals", "5");
        props.put("number_of_outputs", "2");
        props.put("number_of_inputs", "1");
        data = new double[] {1.0, 2.0};
        lastError = "";
        createReturnsNull = false;
        recording = true;
        createdSimObjects = 0;
        takeErr();
    }

    /** The answer of a boolean method from now on. */
    public static synchronized void setAnswer(String method, boolean value) {
        answers.put(method, value);
    }

    /** One answer of a boolean method, used before the lasting one; queued answers are used in order. */
    public static synchronized void queueAnswer(String method, boolean value) {
        queuedAnswers.computeIfAbsent(method, m -> new ArrayDeque<>()).addLast(value);
    }

    /** getProp's text for this key, for every instance name; value may be null. */
    public static synchronized void setProp(String key, String value) {
        props.put(key, value);
    }

    /** getProp's text for this key and instance name; wins over setProp. */
    public static synchronized void setInstanceProp(String instanceName, String key, String value) {
        instanceProps.put(instanceName + '\u0000' + key, value);
    }

    /** getData's array from now on; may be null. */
    public static synchronized void setData(double[] values) {
        data = values == null ? null : values.clone();
    }

    /** One answer of getData, used before the lasting one; may be null. */
    public static synchronized void queueData(double[] values) {
        queuedData.addLast(new Answer<>(values == null ? null : values.clone()));
    }

    /** getLasterror's text; may be null. */
    public static synchronized void setLastError(String text) {
        lastError = text;
    }

    /** The method throws a ScriptedException with this message, after recording its call, until stopThrowing. */
    public static synchronized void throwFrom(String method, String message) {
        throwing.put(method, message);
    }

    public static synchronized void stopThrowing(String method) {
        throwing.remove(method);
    }

    public static synchronized void setCreateReturnsNull(boolean value) {
        createReturnsNull = value;
    }

    /** Switches the call log off for long loops; answers stay scripted. */
    public static synchronized void setRecording(boolean value) {
        recording = value;
    }

    // ---- the call log, read by the test host -------------------------------

    public static synchronized int callCount() {
        return calls.size();
    }

    public static synchronized String callMethod(int i) {
        return calls.get(i).method;
    }

    /** The arguments as passed: String, Double, Integer, Boolean, double[] (a copy) or null. */
    public static synchronized Object[] callArgs(int i) {
        return calls.get(i).args.clone();
    }

    public static synchronized String callThreadName(int i) {
        return calls.get(i).threadName;
    }

    public static synchronized long callThreadId(int i) {
        return calls.get(i).threadId;
    }

    /** Whether the calling thread was a daemon thread (AttachCurrentThreadAsDaemon makes one). */
    public static synchronized boolean callThreadDaemon(int i) {
        return calls.get(i).threadDaemon;
    }

    /** Serial number (from 1) of the simulation object that got the call; 0 for the static create. */
    public static synchronized int callTarget(int i) {
        return calls.get(i).target;
    }

    /** What was printed on System.err since the last reset or takeErr. */
    public static String takeErr() {
        synchronized (errCopy) {
            String text = new String(errCopy.toByteArray(), StandardCharsets.UTF_8);
            errCopy.reset();
            return text;
        }
    }

    /** Simulation objects created since the last reset. */
    public static synchronized int createdSimObjects() {
        return createdSimObjects;
    }

    /** Simulation objects that are still reachable (from a JNI reference, say) after garbage collection. */
    public static int liveSimObjects() {
        for (int i = 0; i < 3; ++i) {
            System.gc();
        }
        synchronized (Script.class) {
            int live = 0;
            for (WeakReference<Object> ref : simObjects) {
                if (ref.get() != null) {
                    ++live;
                }
            }
            return live;
        }
    }

    // ---- called by the test double ------------------------------------------

    /** Registers a new simulation object; returns its serial number. */
    public static synchronized int register(Object simObject) {
        ++createdSimObjects;
        if (recording) {
            simObjects.add(new WeakReference<>(simObject));
        }
        return createdSimObjects;
    }

    /** Records a call and throws when the script says so. */
    public static void enter(String method, int target, Object... args) {
        String message;
        synchronized (Script.class) {
            if (recording) {
                calls.add(new Call(method, target, args));
            }
            message = throwing.get(method);
        }
        if (message != null) {
            throw new ScriptedException(message);
        }
    }

    public static synchronized boolean answer(String method) {
        ArrayDeque<Boolean> queued = queuedAnswers.get(method);
        if (queued != null && !queued.isEmpty()) {
            return queued.removeFirst();
        }
        return answers.getOrDefault(method, true);
    }

    public static synchronized boolean createReturnsNull() {
        return createReturnsNull;
    }

    public static synchronized String prop(String instanceName, String key) {
        String k = instanceName + '\u0000' + key;
        if (instanceProps.containsKey(k)) {
            return instanceProps.get(k);
        }
        return props.containsKey(key) ? props.get(key) : "";
    }

    public static synchronized double[] data() {
        if (!queuedData.isEmpty()) {
            return queuedData.removeFirst().value;
        }
        return data == null ? null : data.clone();
    }

    public static synchronized String lastError() {
        return lastError;
    }
}
