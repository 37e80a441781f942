package brivat.vantrel.testmodels;

import brivat.vantrel.model.CoSimModel;

/**
 * A linear recurrence driven by three inputs, in plain arithmetic so that
 * every run with the same inputs gives the same bits: x' = x/2 + u0/4 - u1/8
 * + u2/16 + t/1000, outputs x and x*x - u2. A step with u0 not a number fails.
 */
public final class Recurrence implements CoSimModel {
    private double x;

    @Override
    public int numberOfOutputs() {
        return 2;
    }

    @Override
    public int numberOfInputs() {
        return 3;
    }

    @Override
    public double[] startInputs() {
        return new double[] {1, 0, 0};
    }

    @Override
    public double[] initialize(double startTime, double[] inputs) {
        x = inputs[0];
        return new double[] {x, x * x - inputs[2]};
    }

    @Override
    public double[] step(double time, double stepSize, double[] inputs) {
        if (Double.isNaN(inputs[0])) {
            throw new IllegalArgumentException("u0 is not a number at time " + time);
        }
        x = x / 2 + inputs[0] / 4 - inputs[1] / 8 + inputs[2] / 16 + (time + stepSize) / 1000;
        return new double[] {x, x * x - inputs[2]};
    }
}
