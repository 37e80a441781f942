package brivat.vantrel.model;

/**
 * A model class whose declarations cannot make a valid FMU. The message says
 * what is wrong and how to fix it, in one line.
 */
public final class InvalidDeclarationException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public InvalidDeclarationException(String message) {
        super(message);
    }
}
