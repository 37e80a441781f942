package brivat.vantrel.fmu;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.zip.Deflater;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/**
 * A zip archive built from entries in the order they are added, each with
 * the same fixed time stamp, so that the same contents always give the same
 * bytes. The folders of the entries come first, as entries of their own.
 */
final class FmuArchive {

    /** 2000-01-01 00:00, stored as a DOS local time: no time zone enters the archive. */
    private static final LocalDateTime STAMP = LocalDateTime.of(2000, 1, 1, 0, 0);

    private final List<String> names = new ArrayList<>();
    private final List<byte[]> contents = new ArrayList<>();

    void add(String name, byte[] content) {
        names.add(name);
        contents.add(content);
    }

    void add(String name, Path file) throws ToolError {
        try {
            add(name, Files.readAllBytes(file));
        } catch (IOException e) {
            throw new ToolError("cannot read " + file + ": " + e.getMessage());
        }
    }

    /** Writes the archive next to its destination, then moves it there: no half-written FMU remains. */
    void write(Path destination) throws ToolError {
        Path absolute = destination.toAbsolutePath();
        Path directory = absolute.getParent();
        Path temporary = null;
        try {
            Files.createDirectories(directory);
            temporary = Files.createTempFile(directory, "." + absolute.getFileName(), ".part");
            try (OutputStream out = Files.newOutputStream(temporary)) {
                write(out);
            }
            makeReadable(temporary);
            try {
                Files.move(temporary, absolute, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(temporary, absolute, StandardCopyOption.REPLACE_EXISTING);
            }
            temporary = null;
        } catch (IOException e) {
            throw new ToolError("cannot write " + destination + ": " + e.getMessage());
        } finally {
            if (temporary != null) {
                try {
                    Files.deleteIfExists(temporary);
                } catch (IOException e) {
                    // The write failed already; that is the error to report.
                }
            }
        }
    }

    /**
     * A temporary file is created readable by its owner only; the finished file
     * gets the usual rw-r--r-- so that other users and tools can read it.
     */
    static void makeReadable(Path file) throws IOException {
        try {
            Files.setPosixFilePermissions(file, java.nio.file.attribute.PosixFilePermissions.fromString("rw-r--r--"));
        } catch (UnsupportedOperationException e) {
            // Not a POSIX file system: its own defaults apply.
        }
    }

    private void write(OutputStream out) throws IOException {
        try (ZipOutputStream zip = new ZipOutputStream(out)) {
            zip.setLevel(Deflater.DEFAULT_COMPRESSION);
            Set<String> folders = new HashSet<>();
            for (int i = 0; i < names.size(); i++) {
                String name = names.get(i);
                for (int slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1)) {
                    String folder = name.substring(0, slash + 1);
                    if (folders.add(folder)) {
                        ZipEntry entry = new ZipEntry(folder);
                        entry.setTimeLocal(STAMP);
                        entry.setMethod(ZipEntry.STORED);
                        entry.setSize(0);
                        entry.setCompressedSize(0);
                        entry.setCrc(0);
                        zip.putNextEntry(entry);
                        zip.closeEntry();
                    }
                }
                ZipEntry entry = new ZipEntry(name);
                entry.setTimeLocal(STAMP);
                zip.putNextEntry(entry);
                zip.write(contents.get(i));
                zip.closeEntry();
            }
        }
    }
}
