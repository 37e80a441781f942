package brivat.vantrel.model;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * What a model class says about itself in its model description: the
 * attributes of {@code fmiModelDescription} and the {@code DefaultExperiment}.
 * Every element is optional; an empty text is left out of the description,
 * and so is a time given as NaN.
 *
 * <pre>
 * &#64;Model(name = "Heater", description = "PI-controlled heater", author = "A. Author",
 *        version = "1.2", stopTime = 3600, stepSize = 1)
 * public final class Heater extends DeclaredModel { ... }
 * </pre>
 */
@Documented
@Retention(RetentionPolicy.RUNTIME)
@Target(ElementType.TYPE)
public @interface Model {
    /** The modelName; empty: the FMU's name, or else the class's simple name. */
    String name() default "";

    String description() default "";

    String author() default "";

    /** The model's own version (not bvfmu's). */
    String version() default "";

    /** The default experiment's start time. */
    double startTime() default 0.0;

    /** The default experiment's stop time; NaN: none is proposed. */
    double stopTime() default Double.NaN;

    /** The default experiment's communication step size; NaN: none is proposed. */
    double stepSize() default Double.NaN;
}
