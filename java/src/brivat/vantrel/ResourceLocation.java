package brivat.vantrel;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Turns the fmuResourceLocation that a host passes to fmi2Instantiate into a folder. */
final class ResourceLocation {

    private ResourceLocation() {
    }

    /**
     * Accepts a {@code file:} URI ({@code file:///abs}, {@code file:/abs},
     * {@code file://localhost/abs}, percent-encoded) or a plain path, with or
     * without a trailing slash.
     */
    static Path toDirectory(String location) throws SimFailure {
        if (location == null || location.isEmpty()) {
            throw new SimFailure("no resource location given: the host must pass the URI of the FMU's "
                    + "unpacked resources folder to fmi2Instantiate");
        }
        String path = location;
        if (location.regionMatches(true, 0, "file:", 0, 5)) {
            String rest = location.substring(5);
            if (rest.startsWith("//")) {
                int slash = rest.indexOf('/', 2);
                String authority = slash < 0 ? rest.substring(2) : rest.substring(2, slash);
                if (!authority.isEmpty() && !authority.equalsIgnoreCase("localhost")) {
                    throw new SimFailure("resource location '" + location + "' names the host '" + authority
                            + "'; only local file URIs are supported");
                }
                rest = slash < 0 ? "/" : rest.substring(slash);
            }
            path = percentDecode(rest);
            // file:///C:/dir names the Windows path C:/dir.
            if (path.length() >= 3 && path.charAt(0) == '/' && path.charAt(2) == ':'
                    && Character.isLetter(path.charAt(1))) {
                path = path.substring(1);
            }
        }
        try {
            return Paths.get(path);
        } catch (InvalidPathException e) {
            throw new SimFailure("resource location '" + location + "' is not a valid path: " + e.getMessage());
        }
    }

    /**
     * Decodes %XX escapes as UTF-8 bytes. A '%' that does not start a valid
     * escape stays as it is, so a sloppy host's unencoded path still works.
     */
    static String percentDecode(String text) {
        if (text.indexOf('%') < 0) {
            return text;
        }
        ByteArrayOutputStream bytes = new ByteArrayOutputStream(text.length());
        int i = 0;
        while (i < text.length()) {
            char c = text.charAt(i);
            if (c == '%' && i + 2 < text.length() && hexValue(text.charAt(i + 1)) >= 0
                    && hexValue(text.charAt(i + 2)) >= 0) {
                bytes.write(hexValue(text.charAt(i + 1)) * 16 + hexValue(text.charAt(i + 2)));
                i += 3;
            } else {
                int end = i + Character.charCount(text.codePointAt(i));
                byte[] encoded = text.substring(i, end).getBytes(StandardCharsets.UTF_8);
                bytes.write(encoded, 0, encoded.length);
                i = end;
            }
        }
        return new String(bytes.toByteArray(), StandardCharsets.UTF_8);
    }

    private static int hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }
}
