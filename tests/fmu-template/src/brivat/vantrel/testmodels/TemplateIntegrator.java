package brivat.vantrel.testmodels;

import brivat.vantrel.model.CoSimModel;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Properties;

/**
 * The Integrator test model written against CoSimModel alone, packaged with a
 * hand-written model description template: y' = gain * u, so
 * y(t) = y0 + gain * u * t for a constant u. y0 is read from the resource file
 * named by the property {@code initial.file}. A step with u not a number fails.
 */
public final class TemplateIntegrator implements CoSimModel {

    private double initialValue;
    private double y;

    @Override
    public int numberOfOutputs() {
        return 1;
    }

    @Override
    public int numberOfInputs() {
        return 2;
    }

    @Override
    public double[] startInputs() {
        return new double[] {0.0, 2.0};
    }

    @Override
    public void instantiate(Path resourceDirectory, Properties properties) throws IOException {
        Path file = resourceDirectory.resolve(properties.getProperty("initial.file", "initial-value.txt"));
        initialValue = Double.parseDouble(Files.readString(file).trim());
    }

    @Override
    public double[] initialize(double startTime, double[] inputs) {
        y = initialValue;
        return new double[] {y};
    }

    @Override
    public double[] step(double time, double stepSize, double[] inputs) {
        if (Double.isNaN(inputs[0])) {
            throw new IllegalArgumentException("input u is not a number at t=" + time);
        }
        y += inputs[1] * inputs[0] * stepSize;
        return new double[] {y};
    }
}
