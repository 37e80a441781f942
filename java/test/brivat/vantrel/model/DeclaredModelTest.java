package brivat.vantrel.model;

import static brivat.vantrel.Checks.check;

import brivat.vantrel.BrivatSim;
import brivat.vantrel.Checks;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Properties;
import java.util.stream.Stream;
import org.junit.AfterClass;
import org.junit.Rule;
import org.junit.Test;

/**
 * Declared models as BrivatSim runs them: the source order of the fields,
 * the counts and start values taken from the declarations, and a
 * hand-counted model refused when it disagrees with its own declarations.
 * Exits with 1 when a check fails.
 */
public final class DeclaredModelTest {

    /** Fields declared out of alphabetical order, among undeclared ones, below a superclass's. */
    public abstract static class Tank extends DeclaredModel {
        @Output
        double zLevel;
        @Parameter(start = 10)
        double area;
    }

    /** A parameter whose range is the one value it starts at. */
    public static final class PinnedParameter extends DeclaredModel {
        @Output
        double y;
        @Parameter(start = 2.5, min = 2.5, max = 2.5)
        double pinned;

        @Override
        protected void initialize(double startTime) {
            y = pinned;
        }

        @Override
        protected void step(double time, double stepSize) {
            y = pinned;
        }
    }

    public static final class FilledTank extends Tank {
        private double unrelated = 7;
        @Input(start = 2)
        double inflow;
        @Output
        double aOverflow;
        @Input(start = 0.5)
        double outflow;
        @Parameter(start = 3, variability = Variability.TUNABLE)
        double capacity;
        static Properties seen;

        @Override
        public void instantiate(Path resourceDirectory, Properties properties) {
            seen = properties;
        }

        @Override
        protected void initialize(double startTime) {
            zLevel = 0;
            aOverflow = unrelated - 7;
        }

        @Override
        protected void step(double time, double stepSize) {
            zLevel += (inflow - outflow) * stepSize / area;
            aOverflow = Math.max(0, zLevel - capacity);
        }
    }

    /** Counts its own arrays, and declares one output too few. */
    public static final class Miscounted implements CoSimModel {
        @Output
        double y;

        @Override
        public int numberOfOutputs() {
            return 2;
        }

        @Override
        public int numberOfInputs() {
            return 0;
        }

        @Override
        public double[] startInputs() {
            return new double[0];
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[2];
        }

        @Override
        public double[] step(double time, double stepSize, double[] inputs) {
            return new double[2];
        }
    }

    private static final List<Path> TEMPORARY = new ArrayList<>();

    @Rule
    public final Checks checks = new Checks();

    private static Path resources(String... lines) throws IOException {
        Path folder = Files.createTempDirectory("bvfmu-declared-test");
        TEMPORARY.add(folder);
        Files.write(folder.resolve(BrivatSim.MODEL_SELECTION_FILE), Arrays.asList(lines), StandardCharsets.UTF_8);
        return folder;
    }

    /** Constants of every width in the constant pool, an interface, a nested class: the parser must skip them all. */
    public static final class Crowded implements java.io.Serializable, Comparable<Crowded> {
        private static final long serialVersionUID = 1L << 40;
        static final double PI_ISH = 3.25;
        static final float F = 1.5f;
        static final String TEXT = "\u00fc\ud83d\ude00";
        long zeta = Long.MAX_VALUE;
        double alpha = Double.MIN_VALUE;
        transient Runnable mu = () -> { }; // transient: a serializable class keeps no lambda in its state

        @Override
        public int compareTo(Crowded other) {
            return Long.compare(zeta, other.zeta) + (int) alpha + TEXT.length();
        }
    }

    @Test
    public void classFilesGiveTheSourceOrder() {
        List<String> names = ClassFileFields.names(Crowded.class);
        check(Arrays.asList("serialVersionUID", "PI_ISH", "F", "TEXT", "zeta", "alpha", "mu").equals(names),
                "fields of the class file: " + names);
        check(ClassFileFields.names(int[].class) == null, "a class without a class file gives no order");
    }

    @Test
    public void aRangeOfOneValueIsAccepted() {
        ModelDeclarations declarations = ModelDeclarations.of(PinnedParameter.class);
        List<Double> bounds = new ArrayList<>();
        declarations.inputs().forEach(v -> {
            bounds.add(v.min());
            bounds.add(v.max());
        });
        check(Arrays.asList(2.5, 2.5).equals(bounds), "min and max of the pinned parameter: " + bounds);
    }

    @Test
    public void variablesFollowTheSourceOrderSuperclassFirst() {
        ModelDeclarations declarations = ModelDeclarations.of(FilledTank.class);
        List<String> outputs = new ArrayList<>();
        declarations.outputs().forEach(v -> outputs.add(v.name()));
        List<String> inputs = new ArrayList<>();
        declarations.inputs().forEach(v -> inputs.add(v.name()));
        check(outputs.equals(Arrays.asList("zLevel", "aOverflow")), "outputs in source order: " + outputs);
        check(inputs.equals(Arrays.asList("area", "inflow", "outflow", "capacity")),
                "inputs and parameters in source order: " + inputs);
        check(Arrays.equals(declarations.startInputs(), new double[] {10, 2, 0.5, 3}), "start values");
    }

    /** BrivatSim's counts, start values and outputs come from the declared fields. */
    @Test
    public void brivatSimRunsADeclaredModel() throws IOException {
        // The property values need escaping in model.properties; see FmuToolTest for all of them.
        Path folder = resources("model.class=" + FilledTank.class.getName(), "note=a@b\\=c \\\\ \u00fc");
        BrivatSim sim = BrivatSim.create();
        check(sim.doInstantiate("tank", folder.toString()), "instantiate: " + sim.getLasterror());
        check(FilledTank.seen != null && "a@b=c \\ \u00fc".equals(FilledTank.seen.getProperty("note")),
                "the model sees the property as written: " + (FilledTank.seen == null ? null
                        : FilledTank.seen.getProperty("note")));
        check(sim.getProp("tank", "number_of_outputs").equals("2") && sim.getProp("tank", "number_of_inputs")
                .equals("4") && sim.getProp("tank", "number_of_reals").equals("8"), "counts from the declarations");
        sim.doSetupExperiment("tank", 0, false, 0);
        // Before initialization: outputs, their copy, then the start values of the inputs.
        check(Arrays.equals(sim.getData("tank"), new double[] {0, 0, 0, 0, 10, 2, 0.5, 3}),
                "initial layout: " + Arrays.toString(sim.getData("tank")));
        sim.setReal("tank", 6, 1.5); // outflow
        check(sim.doInitializeModel("tank"), "initialize: " + sim.getLasterror());
        // Unset inputs keep their start values; the host's outflow is used.
        check(sim.doStepModel("tank", 0, 20, new double[] {0, 0, 1.5, 0}), "step: " + sim.getLasterror());
        double[] data = sim.getData("tank");
        check(data[0] == (2 - 1.5) * 20 / 10 && data[1] == 0, "outputs after the step: " + Arrays.toString(data));
        // As after fmi2Reset: set up and initialized again, the host's value still holds.
        sim.doTerminate("tank");
        sim.doSetupExperiment("tank", 0, false, 0);
        check(sim.doInitializeModel("tank"), "initialize again: " + sim.getLasterror());
        check(sim.getData("tank")[6] == 1.5, "a value set before a reset stays in effect");
        sim.doFreeInstance("tank");
    }

    @Test
    public void aModelDisagreeingWithItsDeclarationsIsRefused() throws IOException {
        Path folder = resources("model.class=" + Miscounted.class.getName());
        BrivatSim sim = BrivatSim.create();
        check(!sim.doInstantiate("miscounted", folder.toString()), "a miscounted model is refused");
        check(sim.getLasterror().contains("reports 2 outputs from numberOfOutputs() but declares 1 with @Output"),
                "the reason: " + sim.getLasterror());
    }

    @AfterClass
    public static void removeTemporaryFolders() throws IOException {
        for (Path root : TEMPORARY) {
            try (Stream<Path> paths = Files.walk(root)) {
                paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }
}
