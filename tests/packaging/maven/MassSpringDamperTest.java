package brivat.vantrel.examples;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertThrows;

import java.nio.file.Paths;
import java.util.Properties;
import org.junit.Test;

/** The consumer's own test of its model class, run by surefire before bvfmu:fmu packages it. */
public class MassSpringDamperTest {

    private static double[] run(MassSpringDamper model, double stopTime, double stepSize) throws Exception {
        double[] inputs = model.startInputs();
        double[] outputs = model.initialize(0, inputs);
        long steps = Math.round(stopTime / stepSize);
        for (long i = 0; i < steps; i++) {
            outputs = model.step(i * stepSize, stepSize, inputs);
        }
        return outputs;
    }

    @Test
    public void aUnitForceGivesTheClosedFormResponseAfterTenSeconds() throws Exception {
        MassSpringDamper model = new MassSpringDamper();
        model.instantiate(Paths.get("."), new Properties());
        assertArrayEquals(new double[] {0.23022099409521213, 0.05899870977821829}, run(model, 10, 0.001), 1e-9);
    }

    @Test
    public void startsAtRestWithTheDeclaredParameters() throws Exception {
        MassSpringDamper model = new MassSpringDamper();
        assertArrayEquals(new double[] {1, 1, 0.4, 4}, model.startInputs(), 0);
        assertArrayEquals(new double[] {0, 0}, model.initialize(0, model.startInputs()), 0);
    }

    @Test
    public void aNonPositiveInternalStepIsRefused() {
        MassSpringDamper model = new MassSpringDamper();
        Properties properties = new Properties();
        properties.setProperty("maxInternalStep", "0");
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> model.instantiate(Paths.get("."), properties));
        assertEquals("maxInternalStep must be a positive number, got 0", e.getMessage());
    }
}
