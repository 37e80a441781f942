package brivat.vantrel;

/** A simulation class that answers at once, so that the benchmarks measure the library's own cost. */
public class BrivatSim {
    private final double[] outputs = {1.0, 2.0};

    public static BrivatSim create() { return new BrivatSim(); }
    public boolean doInitConnection() { return true; }
    public boolean doInstantiate(String name, String resources) { return true; }
    public String getLasterror() { return ""; }

    public String getProp(String name, String key) {
        switch (key) {
            case "number_of_reals": return "8";
            case "number_of_outputs": return "2";
            case "number_of_inputs": return "4";
            default: return "";
        }
    }

    public boolean doSetupExperiment(String name, double start, boolean stopDefined, double stop) { return true; }
    public boolean doInitializeModel(String name) { return true; }
    public void setReal(String name, int vr, double value) {}

    public double[] getData(String name) { return outputs; }

    public boolean doStepModel(String name, double time, double step, double[] inputs) {
        outputs[0] = time;
        outputs[1] = inputs.length;
        return true;
    }

    public void doTerminate(String name) {}
    public void doFreeInstance(String name) {}
}
