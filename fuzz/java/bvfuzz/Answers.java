package bvfuzz;

import java.io.OutputStream;
import java.io.PrintStream;

/**
 * The answers of the fuzzer's simulation class, read from the bytes the
 * fuzzer hands over with feed(). Once the bytes run out every choice is 0,
 * the ordinary answer, so that a short input still drives a whole run.
 */
public final class Answers {
    private static byte[] bytes = new byte[0];
    private static int position;

    private Answers() {}

    /** The answers for the next run; the fuzzer calls it before every input. */
    public static synchronized void feed(byte[] input) {
        bytes = input == null ? new byte[0] : input;
        position = 0;
    }

    /**
     * Exceptions the library prints with ExceptionDescribe go nowhere, so a
     * long run is not slowed by stack traces; the replay keeps them.
     */
    public static void quiet() {
        System.setErr(new PrintStream(OutputStream.nullOutputStream()));
    }

    /** The next byte, 0 to 255; 0 once the input is used up. */
    public static synchronized int next() {
        return position < bytes.length ? bytes[position++] & 0xff : 0;
    }

    /** Throws, for choice values the caller reserves for it. */
    public static void maybeThrow(String method, int choice) {
        switch (choice) {
        case 1: throw new IllegalStateException(method + " fails");
        case 2: throw new AssertionError(method + " fails as an Error");
        case 3: throw new RuntimeException((String) null);
        default: return;
        }
    }

    /** A Java exception one call in 16 (the choice's top values), none otherwise. */
    public static void sometimesThrow(String method) {
        final int c = next();
        maybeThrow(method, c >= 240 ? 1 + c % 3 : 0);
    }

    public static boolean flag(String method) {
        final int c = next();
        if (c >= 240) maybeThrow(method, 1 + c % 3);
        return c < 208; // false one call in 8
    }

    private static final String[] COUNTS = {
        null, "", "0", "1", "-1", "2147483647", "-2147483648", "4294967296", "99999999999999999999",
        "  4xyz", "+3", "-0", "abc", "100000", "\t\n 7", "5\u0000", "\ud83d\ude00", "12",
    };

    /** A count as text; the ordinary one is normal, or any of COUNTS. */
    public static String count(String method, String normal) {
        final int c = next();
        if (c >= 240) maybeThrow(method, 1 + c % 3);
        if (c < 160) return normal;
        return COUNTS[c % COUNTS.length];
    }

    private static final String[] TEXTS = {
        null, "", "reason", "%s%s%s%n%n", "pump\ud83d\ude00", "\u0000hidden", "caf\u00e9 \u20ac",
        "\ud800 lone surrogate", "x".repeat(5000),
    };

    public static String text(String method) {
        final int c = next();
        if (c >= 240) maybeThrow(method, 1 + c % 3);
        return TEXTS[c % TEXTS.length];
    }

    private static final double[] VALUES = {
        0.0, 1.5, -1.0, Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.MAX_VALUE,
        Double.MIN_VALUE, -0.0, 1e300,
    };

    /** An array of normal elements, or of another length (0 to 100000), or null. */
    public static double[] array(String method, int normal) {
        final int c = next();
        if (c >= 240) maybeThrow(method, 1 + c % 3);
        int length;
        if (c < 160) {
            length = normal;
        } else if (c < 176) {
            return null;
        } else if (c < 224) {
            length = c % 12;
        } else {
            length = new int[] {64, 1000, 65536, 100000}[c % 4];
        }
        final double[] array = new double[length];
        for (int i = 0; i < length && i < 16; i++) {
            array[i] = VALUES[next() % VALUES.length];
        }
        return array;
    }
}
