package brivat.vantrel;

/** A failure whose message is already the text the host should read. */
final class SimFailure extends Exception {
    private static final long serialVersionUID = 1L;

    SimFailure(String message) {
        super(message);
    }
}
