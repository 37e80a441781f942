package brivat.vantrel.javahost;

/**
 * A Java host's native shim: Java threads that call the FMI functions
 * through a native method, as an importer written in Java does. The native
 * method runs a task of the C++ test (a pointer to it), which makes the FMI
 * calls; the test registers the native method on every copy of this class
 * it loads.
 */
public final class Shim {
    private Shim() {
    }

    private static native void run(long task);

    /** Runs the task on the calling thread, with this class's frame on top. */
    public static void runHere(long task) {
        run(task);
    }

    /** Runs each task on a Java thread of its own, all at once, and waits for them. */
    public static void runOnJavaThreads(long[] tasks) throws InterruptedException {
        Thread[] threads = new Thread[tasks.length];
        for (int i = 0; i < tasks.length; ++i) {
            final long task = tasks[i];
            threads[i] = new Thread(() -> run(task), "java-host-" + i);
        }
        for (Thread t : threads) {
            t.start();
        }
        for (Thread t : threads) {
            t.join();
        }
    }
}
