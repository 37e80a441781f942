package brivat.vantrel.fmu;

import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The SI base units of a unit written as Modelica writes them: symbols joined
 * by '.', at most one '/', an integer exponent after a symbol ("N.s/m",
 * "m/s2", "kg.m2", "1/s"). Units outside this small table get no BaseUnit.
 */
final class SiUnits {

    /** The attribute names of FMI's BaseUnit, in the order they are written. */
    private static final String[] BASE = {"kg", "m", "s", "A", "K", "mol", "cd", "rad"};
    private static final Map<String, int[]> SYMBOLS = new HashMap<>();
    private static final Pattern FACTOR = Pattern.compile("([A-Za-z]+)(-?[0-9]{1,2})?");

    static {
        symbol("kg", 1, 0, 0, 0, 0, 0, 0, 0);
        symbol("m", 0, 1, 0, 0, 0, 0, 0, 0);
        symbol("s", 0, 0, 1, 0, 0, 0, 0, 0);
        symbol("A", 0, 0, 0, 1, 0, 0, 0, 0);
        symbol("K", 0, 0, 0, 0, 1, 0, 0, 0);
        symbol("mol", 0, 0, 0, 0, 0, 1, 0, 0);
        symbol("cd", 0, 0, 0, 0, 0, 0, 1, 0);
        symbol("rad", 0, 0, 0, 0, 0, 0, 0, 1);
        symbol("N", 1, 1, -2, 0, 0, 0, 0, 0);
        symbol("J", 1, 2, -2, 0, 0, 0, 0, 0);
        symbol("W", 1, 2, -3, 0, 0, 0, 0, 0);
        symbol("Pa", 1, -1, -2, 0, 0, 0, 0, 0);
        symbol("Hz", 0, 0, -1, 0, 0, 0, 0, 0);
        symbol("C", 0, 0, 1, 1, 0, 0, 0, 0);
        symbol("V", 1, 2, -3, -1, 0, 0, 0, 0);
        symbol("Ohm", 1, 2, -3, -2, 0, 0, 0, 0);
    }

    private SiUnits() {
    }

    private static void symbol(String name, int... exponents) {
        SYMBOLS.put(name, exponents);
    }

    /** The BaseUnit attributes (" kg=\"1\" m=\"1\""), or null when the unit is not understood. */
    static String baseUnit(String unit) {
        if (unit.equals("degC")) {
            return " K=\"1\" offset=\"273.15\"";
        }
        String[] sides = unit.split("/", -1);
        if (sides.length > 2) {
            return null;
        }
        int[] total = new int[BASE.length];
        for (int side = 0; side < sides.length; side++) {
            int sign = side == 0 ? 1 : -1;
            if (side == 0 && sides[0].equals("1") && sides.length == 2) {
                continue;
            }
            for (String factor : sides[side].split("\\.", -1)) {
                Matcher matcher = FACTOR.matcher(factor);
                int[] exponents = matcher.matches() ? SYMBOLS.get(matcher.group(1)) : null;
                if (exponents == null) {
                    return null;
                }
                int power = matcher.group(2) == null ? 1 : Integer.parseInt(matcher.group(2));
                for (int i = 0; i < BASE.length; i++) {
                    total[i] += sign * power * exponents[i];
                }
            }
        }
        StringBuilder attributes = new StringBuilder();
        for (int i = 0; i < BASE.length; i++) {
            if (total[i] != 0) {
                attributes.append(' ').append(BASE[i]).append("=\"").append(total[i]).append('"');
            }
        }
        return attributes.length() == 0 ? null : attributes.toString();
    }
}
