package brivat.vantrel.model;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Declares a {@code double} field an output of the model. A
 * {@link DeclaredModel} hands the field's value to the host after
 * initialization and after every step. Outputs have no start value: the
 * model calculates them ({@code initial="calculated"}).
 *
 * <p>The outputs take the value references 0, 1, ... in the order in which
 * their fields are declared in the source.
 */
@Documented
@Retention(RetentionPolicy.RUNTIME)
@Target(ElementType.FIELD)
public @interface Output {
    /** The variable's name; empty: the field's name. */
    String name() default "";

    String description() default "";

    /** The unit, e.g. "m/s"; it is added to the description's UnitDefinitions. */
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
