package brivat.vantrel.examples;

import brivat.vantrel.model.CoSimModel;
import java.nio.file.Path;
import java.util.Properties;

/**
 * A driven mass-spring-damper, m x'' + d x' + k x = F, starting from rest.
 *
 * <p>Outputs x (position) and v (velocity); inputs F (force), then the
 * parameters m (mass), d (damping) and k (stiffness). Each communication step
 * is integrated with the classical fourth-order Runge-Kutta method in equal
 * substeps no longer than {@code maxInternalStep} (a property of
 * {@code model.properties}, 1e-3 s by default), the force held constant.
 */
public final class MassSpringDamper implements CoSimModel {

    private static final double[] START_INPUTS = {1.0, 1.0, 0.4, 4.0};
    private static final double DEFAULT_MAX_INTERNAL_STEP = 1e-3;

    private double maxInternalStep = DEFAULT_MAX_INTERNAL_STEP;
    private double x;
    private double v;

    @Override
    public int numberOfOutputs() {
        return 2;
    }

    @Override
    public int numberOfInputs() {
        return 4;
    }

    @Override
    public double[] startInputs() {
        return START_INPUTS.clone();
    }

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
    public double[] initialize(double startTime, double[] inputs) {
        checkParameters(inputs);
        x = 0.0;
        v = 0.0;
        return new double[] {x, v};
    }

    @Override
    public double[] step(double time, double stepSize, double[] inputs) {
        checkParameters(inputs);
        double force = inputs[0];
        double mass = inputs[1];
        double damping = inputs[2];
        double stiffness = inputs[3];
        long substeps = Math.max(1L, (long) Math.ceil(stepSize / maxInternalStep));
        double h = stepSize / substeps;
        for (long i = 0; i < substeps; i++) {
            // The state is (x, v); its derivative is (v, a(x, v)).
            double k1x = v;
            double k1v = acceleration(force, mass, damping, stiffness, x, v);
            double k2x = v + 0.5 * h * k1v;
            double k2v = acceleration(force, mass, damping, stiffness, x + 0.5 * h * k1x, k2x);
            double k3x = v + 0.5 * h * k2v;
            double k3v = acceleration(force, mass, damping, stiffness, x + 0.5 * h * k2x, k3x);
            double k4x = v + h * k3v;
            double k4v = acceleration(force, mass, damping, stiffness, x + h * k3x, k4x);
            x += h / 6.0 * (k1x + 2.0 * k2x + 2.0 * k3x + k4x);
            v += h / 6.0 * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
        }
        return new double[] {x, v};
    }

    private static double acceleration(double force, double mass, double damping, double stiffness,
            double position, double velocity) {
        return (force - damping * velocity - stiffness * position) / mass;
    }

    private static void checkParameters(double[] inputs) {
        String[] names = {"force F", "mass m", "damping d", "stiffness k"};
        for (int i = 0; i < inputs.length; i++) {
            if (!Double.isFinite(inputs[i])) {
                throw new IllegalArgumentException(names[i] + " must be finite, got " + inputs[i]);
            }
        }
        if (!(inputs[1] > 0)) {
            throw new IllegalArgumentException("mass m must be > 0, got " + inputs[1]);
        }
        if (inputs[2] < 0 || inputs[3] < 0) {
            throw new IllegalArgumentException("damping d and stiffness k must be >= 0, got d = " + inputs[2]
                    + ", k = " + inputs[3]);
        }
    }
}
