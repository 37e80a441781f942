package brivat.vantrel.model;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Declares a {@code double} field a parameter of the model: a value the host
 * sets before initialization ({@link Variability#FIXED}) or, if tunable,
 * also between steps. A {@link DeclaredModel} writes the value in effect into
 * the field before it calls {@code initialize} and {@code step}; until the
 * host sets the parameter, that is {@link #start}.
 *
 * <p>Parameters share the input block of value references with the inputs,
 * in the order in which the fields of both are declared in the source.
 */
@Documented
@Retention(RetentionPolicy.RUNTIME)
@Target(ElementType.FIELD)
public @interface Parameter {
    /** The variable's name; empty: the field's name. */
    String name() default "";

    /** The start value; required (NaN, the default, is refused when packaging). */
    double start() default Double.NaN;

    String description() default "";

    /** The unit, e.g. "kg"; it is added to the description's UnitDefinitions. */
    String unit() default "";

    /** {@link Variability#FIXED} or {@link Variability#TUNABLE}. */
    Variability variability() default Variability.FIXED;

    /** NaN: no minimum. */
    double min() default Double.NaN;

    /** NaN: no maximum. */
    double max() default Double.NaN;

    /** NaN: no nominal value; otherwise it must be positive. */
    double nominal() default Double.NaN;
}
