package brivat.vantrel.model;

/**
 * How a declared variable may change, as FMI 2.0 names it. Outputs and inputs
 * are {@link #CONTINUOUS} or {@link #DISCRETE}; parameters are {@link #FIXED}
 * (set before initialization only) or {@link #TUNABLE} (may also be set
 * between steps; the new value holds from the next step on).
 */
public enum Variability {
    CONTINUOUS("continuous"),
    DISCRETE("discrete"),
    FIXED("fixed"),
    TUNABLE("tunable");

    private final String fmiName;

    Variability(String fmiName) {
        this.fmiName = fmiName;
    }

    /** The value of the variability attribute in a model description. */
    public String fmiName() {
        return fmiName;
    }
}
