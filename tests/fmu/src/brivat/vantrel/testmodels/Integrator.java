package brivat.vantrel.testmodels;

import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.Input;
import brivat.vantrel.model.Model;
import brivat.vantrel.model.Output;
import brivat.vantrel.model.Parameter;
import brivat.vantrel.model.Variability;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Properties;

/**
 * y' = gain * u, so y(t) = y0 + gain * u * t for a constant u. y0 is read from
 * the resource file named by the property {@code initial.file}. A step with u
 * not a number fails.
 */
@Model(description = "y' = gain * u from a start value packaged as a resource; a test model")
public final class Integrator extends DeclaredModel {

    @Output(description = "The integral")
    private double y;

    @Input(start = 0, description = "The rate, before the gain")
    private double u;

    @Parameter(start = 2, variability = Variability.TUNABLE)
    private double gain;

    private double initialValue;

    @Override
    public void instantiate(Path resourceDirectory, Properties properties) throws IOException {
        Path file = resourceDirectory.resolve(properties.getProperty("initial.file", "initial-value.txt"));
        initialValue = Double.parseDouble(Files.readString(file).trim());
    }

    @Override
    protected void initialize(double startTime) {
        y = initialValue;
    }

    @Override
    protected void step(double time, double stepSize) {
        if (Double.isNaN(u)) {
            throw new IllegalArgumentException("input u is not a number at t=" + time);
        }
        y += gain * u * stepSize;
    }
}
