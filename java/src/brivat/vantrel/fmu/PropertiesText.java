package brivat.vantrel.fmu;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.regex.Pattern;

/**
 * The FMU's {@code resources/model.properties}: written in UTF-8 so that
 * {@code Properties.load} with a UTF-8 reader (as BrivatSim reads it) gives
 * back every value exactly.
 *
 * <p>Escaping: in a value, '\' is written "\\", tab, line feed, carriage
 * return and form feed as "\t", "\n", "\r" and "\f", and white space at the
 * start of the value with a '\' before it. Every other character, '@', '=',
 * ':', '#', '!' and non-ASCII text included, is written as it is. Keys are
 * letters, digits, '_', '.' and '-' only, and need no escaping.
 */
final class PropertiesText {

    static final String MODEL_CLASS_KEY = "model.class";
    /** The oldest Java release that runs the model's classes; BrivatSim checks it at instantiation. */
    static final String JAVA_RELEASE_KEY = "model.java.release";
    private static final Pattern KEY = Pattern.compile("[A-Za-z0-9_.-]+");

    private PropertiesText() {
    }

    /** Adds one "key=value" entry (split at the first '='), checked. */
    static void add(Map<String, String> properties, String entry, String source) throws ToolError {
        int equals = entry.indexOf('=');
        String key = equals < 0 ? entry : entry.substring(0, equals);
        if (equals <= 0 || !KEY.matcher(key).matches()) {
            throw new ToolError("property '" + entry + "' (" + source + ") must read key=value with a key of "
                    + "letters, digits, '_', '.' and '-'");
        }
        if (key.equals(MODEL_CLASS_KEY)) {
            throw new ToolError("property " + MODEL_CLASS_KEY + " (" + source + ") is set by --model-class: "
                    + "remove it from the properties");
        }
        if (key.equals(JAVA_RELEASE_KEY)) {
            throw new ToolError("property " + JAVA_RELEASE_KEY + " (" + source + ") is set by the packager from "
                    + "the class files: remove it from the properties");
        }
        String value = entry.substring(equals + 1);
        if (value.indexOf('\uFFFD') >= 0) {
            throw new ToolError("the value of property '" + key + "' (" + source + ") holds U+FFFD, the mark of "
                    + "text this locale could not decode: pass non-ASCII values in a --properties-file (UTF-8)");
        }
        if (properties.putIfAbsent(key, value) != null) {
            throw new ToolError("property '" + key + "' is given twice: keep one");
        }
    }

    /**
     * Reads a properties file: UTF-8, one key=value per line (LF or CRLF),
     * taken literally, without escapes or comments; empty lines are skipped.
     */
    static void addFile(Map<String, String> properties, Path file) throws ToolError {
        String text;
        try {
            byte[] bytes = Files.readAllBytes(file);
            text = StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            throw new ToolError("properties file " + file + " is not UTF-8 text: save it as UTF-8");
        } catch (IOException e) {
            throw new ToolError("cannot read properties file " + file + ": " + e.getMessage());
        }
        int number = 0;
        for (String line : text.split("\n", -1)) {
            number++;
            if (line.endsWith("\r")) {
                line = line.substring(0, line.length() - 1);
            }
            if (!line.isEmpty()) {
                add(properties, line, file + " line " + number);
            }
        }
    }

    /** The file's bytes: a comment, model.java.release, model.class, then the properties in their order. */
    static byte[] write(String modelClass, int javaRelease, Map<String, String> properties) {
        Map<String, String> all = new LinkedHashMap<>();
        all.put(JAVA_RELEASE_KEY, Integer.toString(javaRelease));
        all.put(MODEL_CLASS_KEY, modelClass);
        all.putAll(properties);
        StringBuilder text = new StringBuilder("# Selects the Java model of this FMU; read by brivat.vantrel.BrivatSim.\n");
        for (Map.Entry<String, String> entry : all.entrySet()) {
            text.append(entry.getKey()).append('=').append(escape(entry.getValue())).append('\n');
        }
        return text.toString().getBytes(StandardCharsets.UTF_8);
    }

    static String escape(String value) {
        StringBuilder out = new StringBuilder(value.length());
        boolean leading = true;
        for (int i = 0; i < value.length(); i++) {
            char c = value.charAt(i);
            switch (c) {
                case '\\':
                    out.append("\\\\");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                case '\f':
                    out.append("\\f");
                    break;
                case ' ':
                    out.append(leading ? "\\ " : " ");
                    break;
                default:
                    out.append(c);
            }
            leading = leading && c == ' ';
        }
        return out.toString();
    }
}
