package brivat.vantrel.fmu;

/** A mistake of the tool's user; the message names the fix. */
final class ToolError extends Exception {
    private static final long serialVersionUID = 1L;

    ToolError(String message) {
        super(message);
    }
}
