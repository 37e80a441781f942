package bvtest;

/** The exception that a scripted method of the test double throws. */
public final class ScriptedException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public ScriptedException(String message) {
        super(message);
    }
}
