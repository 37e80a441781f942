package brivat.vantrel;

import bvfuzz.Answers;

/**
 * The fuzzer's simulation class: the methods and signatures the library
 * calls, each answering what the fuzzer's input says (bvfuzz.Answers):
 * counts from negative to huge, arrays of any length or null, null texts,
 * and a Java exception from any method. The ordinary answers describe a
 * model of two outputs and two inputs (six reals).
 */
public class BrivatSim {
    public static BrivatSim create() {
        final int c = Answers.next();
        if (c >= 240) Answers.maybeThrow("create", 1 + c % 3);
        return c >= 224 ? null : new BrivatSim();
    }

    public boolean doInitConnection() {
        return Answers.flag("doInitConnection");
    }

    public boolean doInstantiate(String instanceName, String resourceLocation) {
        return Answers.flag("doInstantiate");
    }

    public String getLasterror() {
        return Answers.text("getLasterror");
    }

    public String getProp(String instanceName, String key) {
        final String normal;
        switch (key == null ? "" : key) {
        case "number_of_reals": normal = "6"; break;
        case "number_of_inputs": normal = "2"; break;
        case "number_of_outputs": normal = "2"; break;
        default: normal = ""; break;
        }
        return Answers.count("getProp", normal);
    }

    public boolean doSetupExperiment(String instanceName, double startTime, boolean stopTimeDefined,
                                     double stopTime) {
        return Answers.flag("doSetupExperiment");
    }

    public boolean doInitializeModel(String instanceName) {
        return Answers.flag("doInitializeModel");
    }

    public void setReal(String instanceName, int valueReference, double value) {
        Answers.sometimesThrow("setReal");
    }

    public double[] getData(String instanceName) {
        return Answers.array("getData", 2);
    }

    public boolean doStepModel(String instanceName, double currentCommunicationPoint,
                               double communicationStepSize, double[] inputs) {
        return Answers.flag("doStepModel");
    }

    public void doTerminate(String instanceName) {
        Answers.sometimesThrow("doTerminate");
    }

    public void doFreeInstance(String instanceName) {
        Answers.sometimesThrow("doFreeInstance");
    }
}
