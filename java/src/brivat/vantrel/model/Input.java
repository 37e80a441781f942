package brivat.vantrel.model;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Declares a {@code double} field an input of the model: a value the host
 * sets before each step. A {@link DeclaredModel} writes the value in effect
 * into the field before it calls {@code initialize} and {@code step}; until
 * the host sets the input, that is {@link #start}.
 *
 * <p>Inputs and parameters together take the value references that follow
 * the library's output block, in the order in which their fields are
 * declared in the source.
 */
@Documented
@Retention(RetentionPolicy.RUNTIME)
@Target(ElementType.FIELD)
public @interface Input {
    /** The variable's name; empty: the field's name. */
    String name() default "";

    /** The start value; required (NaN, the default, is refused when packaging). */
    double start() default Double.NaN;

    String description() default "";

    /** The unit, e.g. "N"; it is added to the description's UnitDefinitions. */
    String unit() default "";

    /** {@link Variability#CONTINUOUS} or {@link Variability#DISCRETE}. */
    Variability variability() default Variability.CONTINUOUS;

    /** NaN: no minimum. */
    double min() default Double.NaN;

    /** NaN: no maximum. */
    double max() default Double.NaN;

    /** NaN: no nominal value; otherwise it must be positive. */
    double nominal() default Double.NaN;
}
