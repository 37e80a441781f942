package brivat.vantrel;

import bvtest.Script;

/**
 * Test double of the simulation class. Every method records its call in
 * bvtest.Script, throws when the script says so, and answers what the script
 * says.
 *
 * The build makes one variant of this class per method, without that method:
 * it cuts out the block between the method's two marker comments.
 */
public class BrivatSim {
    private final int serial = Script.register(this);

    //<create>
    public static BrivatSim create() {
        Script.enter("create", 0);
        return Script.createReturnsNull() ? null : new BrivatSim();
    }
    //</create>

    //<doInitConnection>
    public boolean doInitConnection() {
        Script.enter("doInitConnection", serial);
        return Script.answer("doInitConnection");
    }
    //</doInitConnection>

    //<doInstantiate>
    public boolean doInstantiate(String instanceName, String resourceLocation) {
        Script.enter("doInstantiate", serial, instanceName, resourceLocation);
        return Script.answer("doInstantiate");
    }
    //</doInstantiate>

    //<getLasterror>
    public String getLasterror() {
        Script.enter("getLasterror", serial);
        return Script.lastError();
    }
    //</getLasterror>

    //<getProp>
    public String getProp(String instanceName, String key) {
        Script.enter("getProp", serial, instanceName, key);
        return Script.prop(instanceName, key);
    }
    //</getProp>

    //<doSetupExperiment>
    public boolean doSetupExperiment(String instanceName, double startTime, boolean stopTimeDefined,
                                     double stopTime) {
        Script.enter("doSetupExperiment", serial, instanceName, startTime, stopTimeDefined, stopTime);
        return Script.answer("doSetupExperiment");
    }
    //</doSetupExperiment>

    //<doInitializeModel>
    public boolean doInitializeModel(String instanceName) {
        Script.enter("doInitializeModel", serial, instanceName);
        return Script.answer("doInitializeModel");
    }
    //</doInitializeModel>

    //<setReal>
    public void setReal(String instanceName, int valueReference, double value) {
        Script.enter("setReal", serial, instanceName, valueReference, value);
    }
    //</setReal>

    //<getData>
    public double[] getData(String instanceName) {
        Script.enter("getData", serial, instanceName);
        return Script.data();
    }
    //</getData>

    //<doStepModel>
    public boolean doStepModel(String instanceName, double currentCommunicationPoint,
                               double communicationStepSize, double[] inputs) {
        Script.enter("doStepModel", serial, instanceName, currentCommunicationPoint, communicationStepSize,
                     inputs == null ? null : inputs.clone());
        return Script.answer("doStepModel");
    }
    //</doStepModel>

    //<doTerminate>
    public void doTerminate(String instanceName) {
        Script.enter("doTerminate", serial, instanceName);
    }
    //</doTerminate>

    //<doFreeInstance>
    public void doFreeInstance(String instanceName) {
        Script.enter("doFreeInstance", serial, instanceName);
    }
    //</doFreeInstance>
}
