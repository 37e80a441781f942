package brivat.vantrel.fmu;

import brivat.vantrel.model.CoSimModel;
import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.Input;
import brivat.vantrel.model.Model;
import brivat.vantrel.model.Output;
import brivat.vantrel.model.Parameter;
import brivat.vantrel.model.Variability;

/** Model classes for the packaging tests: one good one of each kind, then one per mistake. */
public final class TestModels {

    private TestModels() {
    }

    /** Uses every kind of declaration; the texts need escaping in XML. */
    @Model(name = "Heater", description = "Heats <\"rooms\"> & halls, 20 \u00b0C \u2192 \ud83d\ude00",
            author = "A. Author", version = "1.2", startTime = 1, stopTime = 3601, stepSize = 0.5)
    public static final class Heater extends DeclaredModel {
        @Output(unit = "K", description = "Room temperature", min = 200, max = 400, nominal = 300)
        double room;
        @Input(start = 293.15, unit = "K", name = "setpoint.T")
        double setpoint;
        @Output(name = "power[1]", unit = "W", variability = Variability.DISCRETE)
        double power;
        @Parameter(start = 0.1 + 0.2, unit = "W/K", variability = Variability.TUNABLE)
        double gain;
        @Input(start = -0.0, unit = "degC", variability = Variability.DISCRETE, description = "Outside")
        double outside;
        @Parameter(start = 4e-7, unit = "furlong")
        double tiny;

        @Override
        protected void initialize(double startTime) {
            room = setpoint;
            power = 0;
        }

        @Override
        protected void step(double time, double stepSize) {
            power = gain * (setpoint - room);
            room += power * stepSize;
        }
    }

    /** A model without outputs and without @Model. */
    public static final class Sink extends DeclaredModel {
        @Input(start = 1)
        double in;

        @Override
        protected void initialize(double startTime) {
        }

        @Override
        protected void step(double time, double stepSize) {
        }
    }

    /** The same model as {@link SlowStart} but for the start value of rate. */
    public static final class FastStart extends DeclaredModel {
        @Output
        double level;
        @Input(start = 3)
        double rate;

        @Override
        protected void initialize(double startTime) {
            level = 0;
        }

        @Override
        protected void step(double time, double stepSize) {
            level += rate * stepSize;
        }
    }

    public static final class SlowStart extends DeclaredModel {
        @Output
        double level;
        @Input(start = 1)
        double rate;

        @Override
        protected void initialize(double startTime) {
            level = 0;
        }

        @Override
        protected void step(double time, double stepSize) {
            level += rate * stepSize;
        }
    }

    /** An old-style model: CoSimModel without declarations (1 output, 1 input starting at 1). */
    public static class Undeclared implements CoSimModel {
        @Override
        public int numberOfOutputs() {
            return 1;
        }

        @Override
        public int numberOfInputs() {
            return 1;
        }

        @Override
        public double[] startInputs() {
            return new double[] {1};
        }

        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[] {inputs[0]};
        }

        @Override
        public double[] step(double time, double stepSize, double[] inputs) {
            return new double[] {inputs[0]};
        }
    }

    /** Implements CoSimModel itself and declares its variables for the description; they agree. */
    public static class Agreeing extends Undeclared {
        @Output
        double y;
        @Input(start = 1)
        double u;
    }

    // ---- One mistake each ----

    public static final class NameStartsWithDigit extends Base {
        @Output(name = "2x")
        double x;
    }

    public static final class NameWithSpace extends Base {
        @Input(name = "set point", start = 1)
        double x;
    }

    public static final class NameWithEquals extends Base {
        @Parameter(name = "k=1", start = 1)
        double x;
    }

    public static final class DuplicateName extends Base {
        @Output(name = "y")
        double first;
        @Output(name = "y")
        double second;
    }

    public static final class InputWithoutStart extends Base {
        @Input
        double u;
    }

    public static final class ParameterWithoutStart extends Base {
        @Parameter(unit = "kg")
        double m;
    }

    public static final class FieldDisagreesWithStart extends Base {
        @Input(start = 300)
        double temperature = 200;
    }

    public static final class IntegerField extends Base {
        @Output
        int count;
    }

    public static final class FixedInput extends Base {
        @Input(start = 1, variability = Variability.FIXED)
        double u;
    }

    public static final class StartOutsideRange extends Base {
        @Parameter(start = -1, min = 0)
        double d;
    }

    @Model(startTime = 10, stopTime = 5)
    public static final class StopBeforeStart extends Base {
        @Output
        double y;
    }

    /** Counts two outputs but declares one. */
    public static final class CountDisagrees extends Agreeing {
        @Override
        public int numberOfOutputs() {
            return 2;
        }
    }

    /** Starts its input at 5 but declares 1. */
    public static final class StartDisagrees extends Agreeing {
        @Override
        public double[] startInputs() {
            return new double[] {5};
        }
    }

    /** Returns three outputs from initialize but declares one. */
    public static final class InitializeDisagrees extends Agreeing {
        @Override
        public double[] initialize(double startTime, double[] inputs) {
            return new double[3];
        }
    }

    public abstract static class Base extends DeclaredModel {
        @Override
        protected void initialize(double startTime) {
        }

        @Override
        protected void step(double time, double stepSize) {
        }
    }

    public static final class NoDefaultConstructor extends DeclaredModel {
        @Output
        double y;

        public NoDefaultConstructor(double y0) {
            y = y0;
        }

        @Override
        protected void initialize(double startTime) {
        }

        @Override
        protected void step(double time, double stepSize) {
        }
    }
}
