package brivat.vantrel.examples;

import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.Input;
import brivat.vantrel.model.Model;
import brivat.vantrel.model.Output;
import brivat.vantrel.model.Parameter;
import java.nio.file.Path;
import java.util.Properties;

/**
 * A driven mass-spring-damper, m x'' + d x' + k x = F, starting from rest.
 *
 * <p>Each communication step is integrated with the classical fourth-order
 * Runge-Kutta method in equal substeps no longer than {@code maxInternalStep}
 * (a property of {@code model.properties}, 1e-3 s by default), the force held
 * constant.
 */
@Model(description = "Driven mass-spring-damper m x'' + d x' + k x = F, starting from rest, computed by a Java model",
        stopTime = 10, stepSize = 0.001)
public final class MassSpringDamper extends DeclaredModel {

    @Output(unit = "m", description = "Position of the mass")
    private double x;

    @Output(unit = "m/s", description = "Velocity of the mass")
    private double v;

    @Input(start = 1, unit = "N", description = "Force on the mass, held over each step")
    private double F;

    @Parameter(start = 1, unit = "kg", description = "Mass")
    private double m;

    @Parameter(start = 0.4, min = 0, unit = "N.s/m", description = "Damping coefficient")
    private double d;

    @Parameter(start = 4, min = 0, unit = "N/m", description = "Spring stiffness")
    private double k;

    private static final double DEFAULT_MAX_INTERNAL_STEP = 1e-3;

    private double maxInternalStep = DEFAULT_MAX_INTERNAL_STEP;

    @Override
    public void instantiate(Path resourceDirectory, Properties properties) {
        String text = properties.getProperty("maxInternalStep");
        if (text != null) {
            maxInternalStep = Double.parseDouble(text.trim());
            if (!(maxInternalStep > 0) || Double.isInfinite(maxInternalStep)) {
                throw new IllegalArgumentException("maxInternalStep must be a positive number, got " + text);
            }
        }
    }

    @Override
    protected void initialize(double startTime) {
        checkParameters();
        x = 0.0;
        v = 0.0;
    }

    @Override
    protected void step(double time, double stepSize) {
        checkParameters();
        long substeps = Math.max(1L, (long) Math.ceil(stepSize / maxInternalStep));
        double h = stepSize / substeps;
        for (long i = 0; i < substeps; i++) {
            // The state is (x, v); its derivative is (v, a(x, v)).
            double k1x = v;
            double k1v = acceleration(x, v);
            double k2x = v + 0.5 * h * k1v;
            double k2v = acceleration(x + 0.5 * h * k1x, k2x);
            double k3x = v + 0.5 * h * k2v;
            double k3v = acceleration(x + 0.5 * h * k2x, k3x);
            double k4x = v + h * k3v;
            double k4v = acceleration(x + h * k3x, k4x);
            x += h / 6.0 * (k1x + 2.0 * k2x + 2.0 * k3x + k4x);
            v += h / 6.0 * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
        }
    }

    private double acceleration(double position, double velocity) {
        return (F - d * velocity - k * position) / m;
    }

    private void checkParameters() {
        String[] names = {"force F", "mass m", "damping d", "stiffness k"};
        double[] values = {F, m, d, k};
        for (int i = 0; i < values.length; i++) {
            if (!Double.isFinite(values[i])) {
                throw new IllegalArgumentException(names[i] + " must be finite, got " + values[i]);
            }
        }
        if (!(m > 0)) {
            throw new IllegalArgumentException("mass m must be > 0, got " + m);
        }
        if (d < 0 || k < 0) {
            throw new IllegalArgumentException("damping d and stiffness k must be >= 0, got d = " + d
                    + ", k = " + k);
        }
    }
}
