package brivat.vantrel;

import java.util.concurrent.ConcurrentHashMap;

/**
 * A simulation class that answers at once, so that the benchmarks measure the
 * library's own cost. The resource location sets an instance's shape: "" gives
 * 2 outputs and 4 inputs; "n=100" 100 of each; "n=10 work=20000" also makes
 * every step do that many rounds of arithmetic, a fixed amount of Java work.
 * Instances are kept by name and may be stepped on several threads at once.
 */
public class BrivatSim {
    private static final class Instance {
        final int nOut;
        final int nIn;
        final long work;
        final String reals;
        final String outputsText;
        final String inputsText;
        final double[] inputs;
        final double[] outputs;
        double state;

        Instance(int nOut, int nIn, long work) {
            this.nOut = nOut;
            this.nIn = nIn;
            this.work = work;
            this.reals = Integer.toString(2 * nOut + nIn);
            this.outputsText = Integer.toString(nOut);
            this.inputsText = Integer.toString(nIn);
            this.inputs = new double[nIn];
            this.outputs = new double[nOut];
        }
    }

    private static final ConcurrentHashMap<String, Instance> INSTANCES = new ConcurrentHashMap<>();
    private static final Instance DEFAULT = new Instance(2, 4, 0);

    public static BrivatSim create() { return new BrivatSim(); }
    public boolean doInitConnection() { return true; }

    public boolean doInstantiate(String name, String resources) {
        int n = -1;
        long work = 0;
        for (String part : resources.trim().split("\\s+")) {
            if (part.startsWith("n=")) {
                n = Integer.parseInt(part.substring(2));
            } else if (part.startsWith("work=")) {
                work = Long.parseLong(part.substring(5));
            }
        }
        INSTANCES.put(name, n < 0 ? new Instance(2, 4, work) : new Instance(n, n, work));
        return true;
    }

    public String getLasterror() { return ""; }

    private static Instance find(String name) {
        Instance instance = INSTANCES.get(name);
        return instance == null ? DEFAULT : instance;
    }

    public String getProp(String name, String key) {
        Instance instance = find(name);
        switch (key) {
            case "number_of_reals": return instance.reals;
            case "number_of_outputs": return instance.outputsText;
            case "number_of_inputs": return instance.inputsText;
            default: return "";
        }
    }

    public boolean doSetupExperiment(String name, double start, boolean stopDefined, double stop) { return true; }
    public boolean doInitializeModel(String name) { return true; }

    public void setReal(String name, int vr, double value) {
        Instance instance = find(name);
        int index = vr - 2 * instance.nOut;
        if (index >= 0 && index < instance.nIn) {
            instance.inputs[index] = value;
        }
    }

    public double[] getData(String name) { return find(name).outputs; }

    public boolean doStepModel(String name, double time, double step, double[] inputs) {
        Instance instance = find(name);
        double x = instance.state;
        for (long k = 0; k < instance.work; k++) {
            x = x * 0.999999 + 1e-6;
        }
        instance.state = x;
        double[] outputs = instance.outputs;
        if (outputs.length > 0) {
            outputs[0] = time + x;
        }
        if (outputs.length > 1) {
            outputs[1] = inputs.length;
        }
        for (int j = 2; j < outputs.length; j++) {
            outputs[j] = inputs[j % inputs.length];
        }
        return true;
    }

    public void doTerminate(String name) {}
    public void doFreeInstance(String name) { INSTANCES.remove(name); }
}
