package brivat.vantrel;

/**
 * A second simulation class, for a class loader of its own that sees
 * neither the system class path nor the test double: one output that reads
 * 42 plus the number of steps made, one input. Which of the two classes a
 * call reached shows in the outputs.
 */
public final class BrivatSim {
    private int steps;

    public static BrivatSim create() {
        return new BrivatSim();
    }

    public boolean doInitConnection() {
        return true;
    }

    public boolean doInstantiate(String name, String resources) {
        steps = 0;
        return true;
    }

    public String getLasterror() {
        return "";
    }

    public String getProp(String name, String key) {
        switch (key) {
        case "number_of_reals":
            return "3";
        case "number_of_outputs":
        case "number_of_inputs":
            return "1";
        default:
            return "";
        }
    }

    public boolean doSetupExperiment(String name, double start, boolean stopDefined, double stop) {
        return true;
    }

    public boolean doInitializeModel(String name) {
        return true;
    }

    public void setReal(String name, int index, double value) {
    }

    public double[] getData(String name) {
        return new double[] {42 + steps, 0, 0};
    }

    public boolean doStepModel(String name, double time, double step, double[] inputs) {
        ++steps;
        return true;
    }

    public void doTerminate(String name) {
    }

    public void doFreeInstance(String name) {
    }
}
