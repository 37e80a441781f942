package brivat.vantrel;

import org.junit.rules.ErrorCollector;
import org.junit.runner.Description;
import org.junit.runners.model.Statement;

/**
 * The Java tests' checks: every failed check of a test is reported, not only
 * the first, so that a table's rows are checked alike. A test class holds one
 * as a rule ({@code @Rule public final Checks checks = new Checks();}) and
 * calls {@link #check} from anywhere in the test, its helpers included.
 */
public final class Checks extends ErrorCollector {
    private static Checks current;

    @Override
    public Statement apply(Statement base, Description description) {
        current = this;
        return super.apply(base, description);
    }

    public static void check(boolean condition, String what) {
        if (!condition) {
            current.addError(new AssertionError(what));
        }
    }
}
