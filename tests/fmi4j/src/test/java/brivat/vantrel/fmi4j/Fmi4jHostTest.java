package brivat.vantrel.fmi4j;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import no.ntnu.ihb.fmi4j.importer.fmi2.CoSimulationSlave;
import no.ntnu.ihb.fmi4j.importer.fmi2.Fmu;
import org.junit.Test;

/**
 * The packaged FMU in the JVM that runs this test: FMI4j loads its binary
 * through JNI, the FMU's companion finds this VM (and starts none), adds the
 * FMU's jars to its system class loader, and the model steps as in bvfmu-sim.
 */
public class Fmi4jHostTest {

    private static final double STEP = 1e-3;

    @Test
    public void theFmuRunsInTheJvmThatLoadedItAsInBvfmuSim() throws Exception {
        List<String> expected = Files.readAllLines(Paths.get(System.getProperty("bvfmu.expected")));
        assertTrue("the FMU's classes are not on this test's class path",
                ClassLoader.getSystemResource("brivat/vantrel/BrivatSim.class") == null);
        try (Fmu fmu = Fmu.from(new File(System.getProperty("bvfmu.fmu")))) {
            CoSimulationSlave slave = fmu.asCoSimulationFmu().newInstance();
            assertTrue("simpleSetup", slave.simpleSetup());
            long[] outputs = {0, 1};
            double[] values = new double[2];
            // Row 1 holds the values at the start time, each next row those after one more step.
            for (int row = 1; row < expected.size(); row++) {
                if (row > 1) {
                    double time = (row - 2) * STEP;
                    assertTrue("doStep at " + time, slave.doStep(time, STEP));
                }
                slave.readReal(outputs, values);
                String[] columns = expected.get(row).split(",");
                assertEquals("x at row " + row, Double.parseDouble(columns[1]), values[0], 1e-9);
                assertEquals("v at row " + row, Double.parseDouble(columns[2]), values[1], 1e-9);
            }
            assertTrue(slave.terminate());
            slave.close();
        }
        // The FMU used this VM: it started none of its own, and its classes are now this VM's.
        assertNull(System.getProperty("bvfmu.companion"));
        assertNotNull(ClassLoader.getSystemClassLoader().loadClass("brivat.vantrel.BrivatSim"));
    }
}
