package brivat.vantrel.model;

import java.nio.file.Path;
import java.util.Properties;

/**
 * A co-simulation model behind a bvfmu FMU.
 *
 * <p>The FMU's {@code resources/model.properties} names the implementing class
 * ({@code model.class=...}); {@link brivat.vantrel.BrivatSim} creates one
 * object of it per FMU instance with the public no-argument constructor.
 *
 * <p>Most models extend {@link DeclaredModel} instead, which implements this
 * interface from annotated fields; the FMU's model description is then
 * generated from the same declarations. A class that implements this
 * interface directly is packaged with a hand-written model description, or
 * declares its variables with the same annotations (they must then agree with
 * what its methods return, which packaging and instantiation check).
 *
 * <p>The FMU's real variables are laid out by value reference as the FMU
 * library maps them: the outputs at 0 .. nOut-1, a copy of the outputs kept by
 * the library at nOut .. 2nOut-1, and the inputs at 2nOut .. 2nOut+nIn-1. The
 * "inputs" of this interface are everything the host sets: inputs and
 * parameters alike, in value-reference order. A hand-written model
 * description must declare exactly this layout (the copy block may be left
 * out: a value reference the description does not list is never asked for).
 *
 * <p>Calls arrive in this order: {@link #instantiate}, {@link #setup} (any
 * number of times), {@link #initialize} (see there), {@link #step} per
 * communication step, {@link #terminate}. After an FMI reset the host sets up
 * and initializes again, so {@code setup} and {@code initialize} must start
 * the model afresh. An exception thrown by any method fails the FMI call that
 * caused it, with the exception's message in the host's log.
 *
 * <p>fmi2Reset does not bring back the start values: every value the host set
 * before the reset stays in effect, in the FMU library and on the Java side
 * alike, until the host sets it again. The arrays passed to {@code initialize}
 * and {@code step} after a reset therefore hold those values, and the start
 * values only for inputs the host has never set on this instance.
 *
 * <p>Each object is used by one host thread at a time, but several objects of
 * the same class may live side by side and be stepped on different threads at
 * the same moment: keep state in fields, not in static variables (and guard
 * any static state that objects share).
 */
public interface CoSimModel {

    /** Number of outputs, nOut; constant for the object's life. */
    int numberOfOutputs();

    /** Number of inputs and parameters, nIn; constant for the object's life. */
    int numberOfInputs();

    /**
     * Start values of the inputs, in value-reference order (length nIn). They
     * must equal the start attributes of the model description: they are used
     * for every input the host never sets.
     */
    double[] startInputs();

    /**
     * Called once, right after construction.
     *
     * @param resourceDirectory the FMU's unpacked {@code resources} folder,
     *     where files packaged with the FMU can be read
     * @param properties the contents of {@code model.properties}
     */
    default void instantiate(Path resourceDirectory, Properties properties) throws Exception {
    }

    /** The experiment of the coming run; the tolerance is not passed on. */
    default void setup(double startTime, boolean stopTimeDefined, double stopTime) throws Exception {
    }

    /**
     * Sets the model's state at the start time from the inputs and returns the
     * outputs at the start time (length nOut).
     *
     * <p>It may be called several times before the first step: the host can
     * read outputs during initialization, and they are computed by this
     * method from the inputs set so far. The last call before the first step
     * is the one that counts, so it must depend only on its arguments and the
     * set-up.
     */
    double[] initialize(double startTime, double[] inputs) throws Exception;

    /**
     * Advances the model from {@code time} to {@code time + stepSize}, the
     * inputs held constant over the step, and returns the outputs at the end
     * of the step (length nOut).
     */
    double[] step(double time, double stepSize, double[] inputs) throws Exception;

    /** The run has ended; the object may be initialized again afterwards. */
    default void terminate() throws Exception {
    }
}
