package brivat.vantrel.fmu;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Optional;
import java.util.spi.ToolProvider;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * A Java runtime for inside the FMU: {@code jlink} of the JDK that runs this
 * tool, with the modules that {@code jdeps} finds the jars need. The FMU's
 * binary starts it when the host has no VM and no other runtime is found.
 */
final class RuntimeImage {

    /** Where the runtime goes, under binaries/&lt;platform&gt;/. */
    static final String FOLDER = "runtime";

    private RuntimeImage() {
    }

    /** Makes the runtime into a fresh folder under work; returns it. */
    static Path make(List<Path> jars, Path work) throws ToolError {
        String modules = run("jdeps", jdepsArguments(jars)).trim();
        if (modules.isEmpty()) {
            modules = "java.base";
        }
        Path output = work.resolve(FOLDER);
        List<String> arguments = new ArrayList<>(List.of("--add-modules", modules, "--strip-debug",
                "--no-man-pages", "--no-header-files",
                // Stored as it is: the FMU's archive compresses it, and the VM maps it without inflating.
                Runtime.version().feature() >= 21 ? "--compress=zip-0" : "--compress=0",
                "--output", output.toString()));
        run("jlink", arguments);
        return output;
    }

    private static List<String> jdepsArguments(List<Path> jars) {
        List<String> arguments = new ArrayList<>(List.of("--print-module-deps", "--ignore-missing-deps",
                "--multi-release", Integer.toString(Runtime.version().feature())));
        for (Path jar : jars) {
            arguments.add(jar.toString());
        }
        return arguments;
    }

    private static String run(String tool, List<String> arguments) throws ToolError {
        Optional<ToolProvider> provider = ToolProvider.findFirst(tool);
        if (provider.isEmpty()) {
            throw new ToolError("--bundle-runtime needs " + tool + ", which this Java runtime lacks: run the "
                    + "packager with a JDK's java (set JAVA_HOME to a JDK)");
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status;
        try (PrintStream o = new PrintStream(out, true, StandardCharsets.UTF_8);
                PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8)) {
            status = provider.get().run(o, e, arguments.toArray(new String[0]));
        }
        if (status != 0) {
            throw new ToolError(tool + " failed for --bundle-runtime (" + status + "): "
                    + (err.toString(StandardCharsets.UTF_8) + out.toString(StandardCharsets.UTF_8)).trim());
        }
        return out.toString(StandardCharsets.UTF_8);
    }

    /** The files of the runtime, by their path relative to it ('/'-separated), sorted. */
    static List<String> files(Path runtime) throws ToolError {
        try (Stream<Path> walk = Files.walk(runtime)) {
            return walk.filter(Files::isRegularFile)
                    .map(p -> runtime.relativize(p).toString().replace('\\', '/'))
                    .sorted()
                    .collect(Collectors.toList());
        } catch (IOException e) {
            throw new ToolError("cannot read the runtime " + runtime + ": " + e.getMessage());
        }
    }

    /** Removes a folder tree made by make. */
    static void delete(Path folder) {
        try (Stream<Path> walk = Files.walk(folder)) {
            for (Path p : walk.sorted(Comparator.reverseOrder()).collect(Collectors.toList())) {
                Files.deleteIfExists(p);
            }
        } catch (IOException e) {
            // A temporary folder left behind is no failure of the packaging.
        }
    }
}
