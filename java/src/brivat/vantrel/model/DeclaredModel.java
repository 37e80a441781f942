package brivat.vantrel.model;

import java.util.List;

/**
 * A model whose variables are its annotated fields. Declare each variable
 * once, on its field, and write the model's equations against the fields:
 *
 * <pre>
 * &#64;Model(description = "y' = gain * u", stopTime = 10, stepSize = 0.01)
 * public final class Integrator extends DeclaredModel {
 *     &#64;Output(unit = "m") double y;
 *     &#64;Input(start = 0, unit = "m/s") double u;
 *     &#64;Parameter(start = 2) double gain;
 *
 *     &#64;Override protected void initialize(double startTime) { y = 0; }
 *     &#64;Override protected void step(double time, double stepSize) { y += gain * u * stepSize; }
 * }
 * </pre>
 *
 * <p>Before {@link #initialize(double)} and {@link #step(double, double)} the
 * fields of the inputs and parameters hold the values in effect (the host's,
 * or the declared start values); afterwards the fields of the outputs are
 * handed to the host. The counts, the value-reference order and the start
 * values that the FMU uses are those of the declarations
 * ({@link ModelDeclarations}), and so is the generated model description.
 *
 * <p>An initializer on a field of an input or parameter is overwritten by
 * the value in effect; the packaging tool refuses one that differs from the
 * declared start value.
 */
public abstract class DeclaredModel implements CoSimModel {

    private final ModelDeclarations declarations;

    /** @throws InvalidDeclarationException when the subclass's declarations are invalid */
    protected DeclaredModel() {
        declarations = ModelDeclarations.of(getClass());
    }

    /** The declarations this model's counts and start values come from. */
    public final ModelDeclarations declarations() {
        return declarations;
    }

    @Override
    public final int numberOfOutputs() {
        return declarations.outputs().size();
    }

    @Override
    public final int numberOfInputs() {
        return declarations.inputs().size();
    }

    @Override
    public final double[] startInputs() {
        return declarations.startInputs();
    }

    @Override
    public final double[] initialize(double startTime, double[] inputs) throws Exception {
        writeInputs(inputs);
        initialize(startTime);
        return readOutputs();
    }

    @Override
    public final double[] step(double time, double stepSize, double[] inputs) throws Exception {
        writeInputs(inputs);
        step(time, stepSize);
        return readOutputs();
    }

    /**
     * Sets the model's state at the start time; the input and parameter
     * fields hold their values. Leave the outputs at the start time in their
     * fields. It may run several times before the first step (see
     * {@link CoSimModel#initialize(double, double[])}), so it must depend
     * only on the input and parameter fields and the set-up.
     */
    protected abstract void initialize(double startTime) throws Exception;

    /**
     * Advances the model from {@code time} to {@code time + stepSize}, the
     * input fields held constant; leave the outputs at the end of the step in
     * their fields.
     */
    protected abstract void step(double time, double stepSize) throws Exception;

    private void writeInputs(double[] inputs) throws IllegalAccessException {
        List<ModelDeclarations.Variable> declared = declarations.inputs();
        if (inputs == null || inputs.length != declared.size()) {
            throw new IllegalArgumentException("expected " + declared.size() + " input values, got "
                    + (inputs == null ? "none" : Integer.toString(inputs.length)));
        }
        for (int i = 0; i < inputs.length; i++) {
            declared.get(i).field.setDouble(this, inputs[i]);
        }
    }

    private double[] readOutputs() throws IllegalAccessException {
        List<ModelDeclarations.Variable> declared = declarations.outputs();
        double[] outputs = new double[declared.size()];
        for (int i = 0; i < outputs.length; i++) {
            outputs[i] = declared.get(i).field.getDouble(this);
        }
        return outputs;
    }
}
