package brivat.vantrel;

import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.Set;

/**
 * The text of an exception for the host's log: its class and message, then
 * where in the model's own code it came from, then the same for each cause:
 *
 * <pre>
 * java.lang.IllegalStateException: pump overheated (in com.example.Pump.step, Pump.java:42);
 *     caused by java.io.IOException: sensor lost (in com.example.Sensor.read, Sensor.java:17)
 * </pre>
 *
 * (on one line). The model's own code is the first frame that belongs
 * neither to the Java runtime nor to bvfmu itself: the line a model author
 * opens to fix the failure.
 */
final class FailureText {

    /** Enough for any chain worth reading; a longer one ends in "...". */
    private static final int MAX_CAUSES = 8;
    private static final String[] RUNTIME_PACKAGES = {"java.", "javax.", "jdk.", "sun.", "com.sun."};
    private static final String[] BVFMU_PACKAGES = {"brivat.vantrel.model.", "brivat.vantrel.fmu."};

    private FailureText() {
    }

    static String of(Throwable e) {
        if (e == null) {
            return "no exception given";
        }
        StringBuilder text = new StringBuilder();
        Set<Throwable> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        int depth = 0;
        for (Throwable t = e; t != null && seen.add(t); t = t.getCause(), depth++) {
            if (depth > 0) {
                text.append("; caused by ");
            }
            if (depth > MAX_CAUSES) {
                text.append("...");
                break;
            }
            text.append(t.getClass().getName());
            if (t.getMessage() != null) {
                text.append(": ").append(t.getMessage());
            }
            StackTraceElement frame = modelFrame(t);
            if (frame != null) {
                text.append(" (in ").append(frame.getClassName()).append('.').append(frame.getMethodName())
                        .append(", ").append(frame.getFileName() == null ? "unknown file" : frame.getFileName());
                if (frame.getLineNumber() >= 0) {
                    text.append(':').append(frame.getLineNumber());
                }
                text.append(')');
            }
        }
        return text.toString();
    }

    /** The first frame of the model's own code; null when there is none (a failure of the runtime alone). */
    static StackTraceElement modelFrame(Throwable e) {
        for (StackTraceElement frame : e.getStackTrace()) {
            if (!isRuntimeOrBvfmu(frame.getClassName())) {
                return frame;
            }
        }
        return null;
    }

    private static boolean isRuntimeOrBvfmu(String className) {
        for (String prefix : RUNTIME_PACKAGES) {
            if (className.startsWith(prefix)) {
                return true;
            }
        }
        for (String prefix : BVFMU_PACKAGES) {
            if (className.startsWith(prefix)) {
                return true;
            }
        }
        // This package's own classes; a model may live in it too (the tests' models do).
        String own = BrivatSim.class.getPackage().getName() + ".";
        if (className.startsWith(own) && className.indexOf('.', own.length()) < 0) {
            String simple = className.substring(own.length());
            int nested = simple.indexOf('$');
            String outer = nested < 0 ? simple : simple.substring(0, nested);
            return outer.equals("BrivatSim") || outer.equals("FailureText") || outer.equals("ResourceLocation")
                    || outer.equals("SimFailure");
        }
        return false;
    }
}
