package brivat.vantrel.maven;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.Properties;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.regex.Pattern;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import org.apache.maven.plugin.MojoFailureException;

/**
 * The artifact {@code bvfmu-native:<platform>}: the files bvfmu's build puts
 * into an FMU's {@code binaries/<platform>/}, and {@code bvfmu-native.properties}
 * saying how to hand them to the packager:
 *
 * <pre>
 * platform=linux64
 * guid={...}                    the GUID the library accepts
 * model.identifier=libbvfmu     the FMU's without the companion
 * option.library=libbvfmu.so    --library binaries/linux64/libbvfmu.so
 * option.companion=libbvfmu-companion.so   --companion ...: the FMU's binary, named after the FMU
 * </pre>
 *
 * Each {@code option.<name>=<file>} becomes the packager's {@code --<name>
 * <file>}; every file of the folder is named by one. The artifact is read as
 * untrusted input: its entries are checked before anything is written.
 */
final class NativeArtifact {

    static final String DESCRIPTOR = "bvfmu-native.properties";
    /** Far above what our binaries take: bounds on what an artifact can make us write. */
    private static final long MAX_TOTAL_BYTES = 256L << 20;
    private static final int MAX_FILES = 64;
    private static final Pattern FILE_NAME = Pattern.compile("[A-Za-z0-9_][A-Za-z0-9_.+-]*");
    private static final Pattern OPTION = Pattern.compile("[a-z][a-z-]*");

    private final String guid;
    private final String modelIdentifier;
    private final List<String> packagerArguments;

    private NativeArtifact(String guid, String modelIdentifier, List<String> packagerArguments) {
        this.guid = guid;
        this.modelIdentifier = modelIdentifier;
        this.packagerArguments = packagerArguments;
    }

    String guid() {
        return guid;
    }

    /**
     * The FMU's modelIdentifier: with the companion as the FMU's binary, the
     * FMU's name as a C identifier (as bvfmu_add_fmu makes it); the library's
     * own otherwise.
     */
    String modelIdentifier(String fmuName) {
        if (!packagerArguments.contains("--companion")) {
            return modelIdentifier;
        }
        String identifier = fmuName.replaceAll("[^A-Za-z0-9_]", "_");
        return !identifier.isEmpty() && Character.isDigit(identifier.charAt(0)) ? "_" + identifier : identifier;
    }

    /** The packager's options for the binaries: {@code --library <path>}, ... */
    List<String> packagerArguments() {
        return packagerArguments;
    }

    /** Unpacks the artifact's binaries into {@code into} (emptied first) and reads its descriptor. */
    static NativeArtifact unpack(File artifact, String platform, Path into) throws MojoFailureException {
        String what = "the bvfmu binaries " + artifact;
        String folder = "binaries/" + platform + "/";
        Properties descriptor = null;
        TreeSet<String> files = new TreeSet<>();
        long written = 0;
        try (ZipFile zip = new ZipFile(artifact)) {
            deleteTree(into);
            Files.createDirectories(into);
            Enumeration<? extends ZipEntry> entries = zip.entries();
            while (entries.hasMoreElements()) {
                ZipEntry entry = entries.nextElement();
                String entryName = entry.getName();
                if (entry.isDirectory() || entryName.startsWith("META-INF/")) {
                    continue;
                }
                if (entryName.equals(DESCRIPTOR)) {
                    descriptor = new Properties();
                    try (InputStream in = zip.getInputStream(entry)) {
                        descriptor.load(new InputStreamReader(bounded(in, 1 << 16, what), StandardCharsets.UTF_8));
                    }
                    continue;
                }
                String file = entryName.startsWith(folder) ? entryName.substring(folder.length()) : "";
                if (!FILE_NAME.matcher(file).matches()) {
                    throw new MojoFailureException(what + " holds " + entryName + ", not a file of " + folder
                            + ": it is not an artifact of bvfmu's build for " + platform);
                }
                if (!files.add(file) || files.size() > MAX_FILES) {
                    throw new MojoFailureException(what + " holds " + file + (files.size() > MAX_FILES
                            ? " beyond " + MAX_FILES + " files" : " twice") + ": it is not an artifact of bvfmu's build");
                }
                try (InputStream in = bounded(zip.getInputStream(entry), MAX_TOTAL_BYTES - written, what);
                        OutputStream out = Files.newOutputStream(into.resolve(file))) {
                    written += in.transferTo(out);
                }
            }
        } catch (IOException e) {
            throw new MojoFailureException("cannot read " + what + ": " + e.getMessage(), e);
        }
        if (descriptor == null) {
            throw new MojoFailureException(what + " has no " + DESCRIPTOR + ": it is not an artifact of bvfmu's build");
        }
        if (!platform.equals(descriptor.getProperty("platform"))) {
            throw new MojoFailureException(what + " is for " + descriptor.getProperty("platform") + ", not " + platform);
        }
        String guid = required(descriptor, "guid", what);
        String identifier = required(descriptor, "model.identifier", what);

        TreeMap<String, String> options = new TreeMap<>();
        for (String key : descriptor.stringPropertyNames()) {
            if (key.startsWith("option.")) {
                options.put(key.substring("option.".length()), descriptor.getProperty(key));
            }
        }
        List<String> arguments = new ArrayList<>();
        TreeSet<String> unnamed = new TreeSet<>(files);
        for (var option : options.entrySet()) {
            if (!OPTION.matcher(option.getKey()).matches() || !files.contains(option.getValue())) {
                throw new MojoFailureException(what + ": option." + option.getKey() + "=" + option.getValue()
                        + " names no file of " + folder);
            }
            unnamed.remove(option.getValue());
            arguments.add("--" + option.getKey());
            arguments.add(into.resolve(option.getValue()).toString());
        }
        if (!options.containsKey("library")) {
            throw new MojoFailureException(what + " names no library (option.library in " + DESCRIPTOR + ")");
        }
        if (!unnamed.isEmpty()) {
            throw new MojoFailureException(what + " holds " + unnamed + " that " + DESCRIPTOR + " does not hand "
                    + "to the packager: use a bvfmu-maven-plugin of the same build");
        }
        return new NativeArtifact(guid, identifier, arguments);
    }

    private static String required(Properties descriptor, String key, String what) throws MojoFailureException {
        String value = descriptor.getProperty(key);
        if (value == null || value.isEmpty()) {
            throw new MojoFailureException(what + " has no " + key + " in " + DESCRIPTOR);
        }
        return value;
    }

    /** The stream, failing once more than {@code limit} bytes come out of it. */
    private static InputStream bounded(InputStream in, long limit, String what) {
        return new InputStream() {
            private long count;

            @Override
            public int read() throws IOException {
                int b = in.read();
                if (b >= 0) {
                    check(1);
                }
                return b;
            }

            @Override
            public int read(byte[] buffer, int offset, int length) throws IOException {
                int n = in.read(buffer, offset, length);
                if (n > 0) {
                    check(n);
                }
                return n;
            }

            private void check(int n) throws IOException {
                count += n;
                if (count > limit) {
                    throw new IOException(what + " holds more than " + MAX_TOTAL_BYTES + " bytes of binaries");
                }
            }

            @Override
            public void close() throws IOException {
                in.close();
            }
        };
    }

    private static void deleteTree(Path root) throws IOException {
        if (!Files.exists(root)) {
            return;
        }
        try (var walk = Files.walk(root)) {
            List<Path> paths = new ArrayList<>();
            walk.forEach(paths::add);
            for (int i = paths.size() - 1; i >= 0; i--) {
                Files.delete(paths.get(i));
            }
        }
    }
}
