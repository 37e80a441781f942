package brivat.vantrel.fmu;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.Enumeration;
import java.util.List;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The newest Java release the classes of some jars are compiled for, read
 * from the version in each class file's head. Classes under
 * {@code META-INF/versions/} (loaded only by the VMs they are meant for) and
 * {@code module-info.class} (never loaded from the class path) do not count.
 */
final class ClassFileVersions {

    /** Class file major version 45 is Java 1.1; from Java 5 (49) on, major = release + 44. */
    private static final int FIRST_MAJOR = 45;

    final int release;
    /** The jar and entry of a class with that release, e.g. {@code model.jar!/com/example/Heater.class}. */
    final String where;

    private ClassFileVersions(int release, String where) {
        this.release = release;
        this.where = where;
    }

    /** The newest release among the classes of the jars; 0 and no place when they hold no class. */
    static ClassFileVersions newest(List<Path> jars) throws ToolError {
        ClassFileVersions newest = new ClassFileVersions(0, null);
        for (Path jar : jars) {
            try (ZipFile zip = new ZipFile(jar.toFile())) {
                Enumeration<? extends ZipEntry> entries = zip.entries();
                while (entries.hasMoreElements()) {
                    ZipEntry entry = entries.nextElement();
                    String name = entry.getName();
                    if (entry.isDirectory() || !name.endsWith(".class") || name.startsWith("META-INF/versions/")
                            || name.endsWith("module-info.class")) {
                        continue;
                    }
                    int release = release(zip, entry, jar);
                    if (release > newest.release) {
                        newest = new ClassFileVersions(release, jar.getFileName() + "!/" + name);
                    }
                }
            } catch (IOException e) {
                throw new ToolError("--jar " + jar + " is not a readable jar (" + e.getMessage() + "): give a jar "
                        + "made by the jar tool, Maven or Gradle");
            }
        }
        return newest;
    }

    private static int release(ZipFile zip, ZipEntry entry, Path jar) throws IOException, ToolError {
        byte[] head;
        try (InputStream in = zip.getInputStream(entry)) {
            head = in.readNBytes(8);
        }
        boolean magic = head.length == 8 && (head[0] & 0xFF) == 0xCA && (head[1] & 0xFF) == 0xFE
                && (head[2] & 0xFF) == 0xBA && (head[3] & 0xFF) == 0xBE;
        int major = magic ? (head[6] & 0xFF) << 8 | (head[7] & 0xFF) : 0;
        if (major < FIRST_MAJOR) {
            throw new ToolError(jar.getFileName() + "!/" + entry.getName() + " is not a Java class file: rebuild "
                    + jar.getFileName());
        }
        return Math.max(1, major - 44);
    }
}
