package brivat.vantrel.fmu;

import brivat.vantrel.model.CoSimModel;
import brivat.vantrel.model.DeclaredModel;
import brivat.vantrel.model.InvalidDeclarationException;
import brivat.vantrel.model.ModelDeclarations;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Modifier;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * Makes a bvfmu FMU from a Java model class.
 *
 * <pre>
 * java -cp bvfmu-java.jar:model.jar brivat.vantrel.fmu.FmuTool describe --model-class C --guid G
 *      --model-identifier libbvfmu [--name N] [--jar model.jar]... --output modelDescription.xml
 * java -cp bvfmu-java.jar brivat.vantrel.fmu.FmuTool package --name N --model-class C --guid G
 *      --model-identifier libbvfmu --library libbvfmu.so --platform linux64
 *      [--model-description ready.xml] --bvfmu-jar bvfmu-java.jar --jar model.jar...
 *      [--resource file]... [--property key=value]... [--properties-file file] --output N.fmu
 * </pre>
 *
 * {@code describe} writes the model description generated from the class's
 * declarations; it finds the class on its class path or in the jars given
 * with {@code --jar}. {@code package} writes the whole FMU: that description (or
 * the ready one given), the library, the jars, the resources,
 * {@code model.properties} and {@code documentation/externalDependencies.txt},
 * in a fixed order with fixed time stamps. It loads the model class from the
 * jars given. Both check the model first.
 *
 * <p>Exit status 0 on success; 2 with one line "FmuTool: ..." on the error
 * stream, naming the fix, for a mistake in the model or the arguments; 1 for
 * a failure of the tool itself.
 */
public final class FmuTool {

    static final String BVFMU_JAR_NAME = "bvfmu-java.jar";
    private static final Pattern JAVA_CLASS = Pattern.compile(
            "[\\p{javaJavaIdentifierStart}][\\p{javaJavaIdentifierPart}]*"
            + "(\\.[\\p{javaJavaIdentifierStart}][\\p{javaJavaIdentifierPart}]*)*");
    private static final Pattern FMU_NAME = Pattern.compile("[A-Za-z_][A-Za-z0-9_.-]*");
    private static final Pattern MODEL_IDENTIFIER = Pattern.compile("[A-Za-z_][A-Za-z0-9_]*");
    private static final Pattern GUID = Pattern.compile("\\{?[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\\}?");

    private static final Set<String> DESCRIBE_OPTIONS = new HashSet<>(Arrays.asList(
            "--model-class", "--guid", "--model-identifier", "--name", "--output", "--jar"));
    private static final Set<String> PACKAGE_OPTIONS = new HashSet<>(Arrays.asList(
            "--model-class", "--guid", "--model-identifier", "--name", "--output", "--library", "--platform",
            "--model-description", "--bvfmu-jar", "--jar", "--resource", "--property", "--properties-file",
            "--companion", "--bundle-runtime"));
    private static final Set<String> REPEATABLE = new HashSet<>(Arrays.asList("--jar", "--resource", "--property"));

    private static final String USAGE = String.join("\n",
            "usage: FmuTool describe --model-class C --guid G --model-identifier ID [--name N]",
            "                        [--jar JAR]... --output modelDescription.xml",
            "       FmuTool package --name N --model-class C --guid G --model-identifier ID",
            "                       --library LIB --platform linux64|darwin64 [--model-description XML]",
            "                       --bvfmu-jar bvfmu-java.jar --jar JAR... [--resource FILE]...",
            "                       [--property key=value]... [--properties-file FILE] [--companion LIB]",
            "                       --output N.fmu",
            "--companion: the FMU's binary is LIB (the companion), named after the model identifier,",
            "with the --library LIB beside it under its own name. --bundle-runtime yes (with --companion):",
            "a jlinked runtime of the modules the jars need, in binaries/<platform>/runtime.",
            "model.properties: model.class=C, then the lines of --properties-file (UTF-8, one key=value",
            "a line, taken literally), then each --property, in the order given.");

    private FmuTool() {
    }

    public static void main(String[] args) {
        int status = run(args, System.out, System.err);
        System.out.flush();
        if (status != 0) {
            System.exit(status);
        }
    }

    /** Runs one command; returns the exit status. */
    static int run(String[] args, PrintStream out, PrintStream err) {
        try {
            if (args.length == 0 || args[0].equals("--help") || args[0].equals("-h")) {
                (args.length == 0 ? err : out).println(USAGE);
                return args.length == 0 ? 2 : 0;
            }
            String command = args[0];
            String[] rest = Arrays.copyOfRange(args, 1, args.length);
            if (command.equals("describe")) {
                describe(parse(rest, DESCRIBE_OPTIONS));
            } else if (command.equals("package")) {
                packageFmu(parse(rest, PACKAGE_OPTIONS));
            } else {
                throw new ToolError("unknown command '" + command + "': use describe or package (--help shows both)");
            }
            return 0;
        } catch (ToolError e) {
            err.println("FmuTool: " + e.getMessage().replaceAll("\\s*[\\r\\n]+\\s*", " "));
            return 2;
        } catch (RuntimeException | LinkageError e) {
            err.println("FmuTool: internal error: " + e);
            return 1;
        }
    }

    // ---- Commands ----

    private static void describe(Map<String, List<String>> options) throws ToolError {
        String modelClass = required(options, "--model-class");
        String guid = guid(options);
        String identifier = modelIdentifier(options);
        String name = options.containsKey("--name") ? fmuName(options) : null;
        Path output = path(required(options, "--output"), "--output");
        List<Path> jars = new ArrayList<>();
        for (String jar : all(options, "--jar")) {
            jars.add(existingFile("--jar", jar));
        }
        checkedJavaRelease(jars);
        byte[] description;
        try (URLClassLoader loader = new URLClassLoader(urls(jars), FmuTool.class.getClassLoader())) {
            Class<?> type = loadModelClass(modelClass, loader, "add the jar that holds it to the class path (-cp) "
                    + "or give it with --jar");
            ModelDeclarations declarations = checkedDeclarations(type);
            description = ModelDescriptionWriter.write(declarations, modelName(declarations, name, type), guid,
                    identifier, generationTool());
        } catch (IOException e) {
            throw new ToolError("cannot close the jars: " + e.getMessage());
        }
        writeFile(output, description);
    }

    private static void packageFmu(Map<String, List<String>> options) throws ToolError {
        String name = fmuName(options);
        String modelClass = required(options, "--model-class");
        String guid = guid(options);
        String identifier = modelIdentifier(options);
        String platform = required(options, "--platform");
        if (!platform.equals("linux64") && !platform.equals("darwin64")) {
            throw new ToolError("--platform " + platform + " is not supported: use linux64 or darwin64");
        }
        Path library = existingFile(options, "--library");
        Path companion = options.containsKey("--companion") ? existingFile(options, "--companion") : null;
        boolean bundleRuntime = options.containsKey("--bundle-runtime") && !"no".equals(required(options, "--bundle-runtime"));
        if (bundleRuntime && companion == null) {
            throw new ToolError("--bundle-runtime needs the companion as the FMU's binary (--companion): the "
                    + "library alone never starts a VM; leave out --plain-library (PLAIN_LIBRARY)");
        }
        Path bvfmuJar = existingFile(options, "--bvfmu-jar");
        Path output = path(required(options, "--output"), "--output");
        List<Path> jars = new ArrayList<>();
        for (String jar : all(options, "--jar")) {
            jars.add(existingFile("--jar", jar));
        }
        if (jars.isEmpty()) {
            throw new ToolError("--jar is required: give the jar that holds the model class (and the jars it needs)");
        }
        List<Path> resources = new ArrayList<>();
        for (String resource : all(options, "--resource")) {
            resources.add(existingFile("--resource", resource));
        }
        Map<String, String> properties = new LinkedHashMap<>();
        if (options.containsKey("--properties-file")) {
            PropertiesText.addFile(properties, existingFile(options, "--properties-file"));
        }
        for (String property : all(options, "--property")) {
            PropertiesText.add(properties, property, "--property");
        }

        // Entry names under resources/: each file once, none replacing another.
        Map<String, String> resourceNames = new HashMap<>();
        resourceNames.put(BVFMU_JAR_NAME, "the bvfmu runtime jar");
        resourceNames.put("model.properties", "the model selection file");
        for (Path jar : jars) {
            String file = jar.getFileName().toString();
            if (!file.endsWith(".jar")) {
                throw new ToolError("--jar " + jar + ": a jar's file name must end in .jar (hosts put "
                        + "resources/*.jar on the class path); rename it");
            }
            claim(resourceNames, file, "--jar " + jar);
        }
        for (Path resource : resources) {
            claim(resourceNames, resource.getFileName().toString(), "--resource " + resource);
        }

        List<Path> packed = new ArrayList<>(jars);
        packed.add(bvfmuJar);
        int javaRelease = checkedJavaRelease(packed);
        byte[] description;
        try (URLClassLoader loader = new URLClassLoader(urls(jars), FmuTool.class.getClassLoader())) {
            String fix = "check --model-class, or add the jar that holds it with --jar (JARS of bvfmu_add_fmu)";
            Class<?> type = loadModelClass(modelClass, loader, fix);
            // Found on the tool's own class path is not enough: the FMU carries only the jars given.
            try (URLClassLoader jarsAlone = new URLClassLoader(urls(jars), null)) {
                if (jarsAlone.findResource(modelClass.replace('.', '/') + ".class") == null) {
                    throw new ToolError("model class " + modelClass + " is in none of the jars given: " + fix);
                }
            }
            if (options.containsKey("--model-description")) {
                Path ready = existingFile(options, "--model-description");
                description = readBytes(ready);
                ReadyDescription.check(ready, description, guid, identifier, newModel(type));
            } else {
                ModelDeclarations declarations = checkedDeclarations(type);
                description = ModelDescriptionWriter.write(declarations, modelName(declarations, name, type), guid,
                        identifier, generationTool());
            }
        } catch (IOException e) {
            throw new ToolError("cannot close the jars: " + e.getMessage());
        }

        String binaryName = identifier + (platform.startsWith("darwin") ? ".dylib" : ".so");
        FmuArchive archive = new FmuArchive();
        archive.add("modelDescription.xml", description);
        if (companion != null) {
            // The companion forwards to the library, which it loads from its own folder.
            if (library.getFileName().toString().equals(binaryName)) {
                throw new ToolError("--model-identifier " + identifier + " names the library itself: with "
                        + "--companion, give the FMU's own identifier");
            }
            archive.add("binaries/" + platform + "/" + binaryName, companion);
            archive.add("binaries/" + platform + "/" + library.getFileName(), library);
            if (bundleRuntime) {
                addRuntime(archive, "binaries/" + platform + "/" + RuntimeImage.FOLDER + "/", jars, bvfmuJar);
            }
        } else {
            archive.add("binaries/" + platform + "/" + binaryName, library);
        }
        archive.add("resources/" + BVFMU_JAR_NAME, bvfmuJar);
        List<String> jarNames = new ArrayList<>();
        for (Path jar : jars) {
            jarNames.add(jar.getFileName().toString());
            archive.add("resources/" + jar.getFileName(), jar);
        }
        for (Path resource : resources) {
            archive.add("resources/" + resource.getFileName(), resource);
        }
        archive.add("resources/model.properties", PropertiesText.write(modelClass, javaRelease, properties));
        archive.add("documentation/externalDependencies.txt",
                (companion != null
                        ? ExternalDependencies.companionText(name, modelClass, platform, binaryName,
                                library.getFileName().toString(), jarNames, javaRelease)
                        : ExternalDependencies.text(name, modelClass, platform, binaryName, jarNames, javaRelease))
                        .getBytes(StandardCharsets.UTF_8));
        archive.write(output);
    }

    /** A jlinked runtime for the jars, under the prefix. */
    private static void addRuntime(FmuArchive archive, String prefix, List<Path> jars, Path bvfmuJar)
            throws ToolError {
        Path work;
        try {
            work = Files.createTempDirectory("bvfmu-runtime");
        } catch (IOException e) {
            throw new ToolError("cannot make a folder for --bundle-runtime: " + e.getMessage());
        }
        try {
            List<Path> all = new ArrayList<>(jars);
            all.add(bvfmuJar);
            Path runtime = RuntimeImage.make(all, work);
            for (String file : RuntimeImage.files(runtime)) {
                archive.add(prefix + file, runtime.resolve(file));
            }
        } finally {
            RuntimeImage.delete(work);
        }
    }

    // ---- The model class ----

    /**
     * The oldest Java that runs the FMU: the newest release among the classes
     * of the jars, and never older than this tool's. A class newer than the VM
     * that runs this tool cannot be loaded for its checks: refused with the fix.
     */
    private static int checkedJavaRelease(List<Path> jars) throws ToolError {
        ClassFileVersions newest = ClassFileVersions.newest(jars);
        int running = Runtime.version().feature();
        int oldest = javaRelease();
        if (newest.release > running) {
            throw new ToolError(newest.where + " is compiled for Java " + newest.release + ", newer than the Java "
                    + running + " that runs the packager: compile the model with `--release " + oldest + "` (javac)"
                    + " or <maven.compiler.release>" + oldest + "</maven.compiler.release> (Maven) to run on Java "
                    + oldest + " and later, or package it with Java " + newest.release);
        }
        return Math.max(oldest, newest.release);
    }

    private static Class<?> loadModelClass(String name, ClassLoader loader, String fix) throws ToolError {
        if (!JAVA_CLASS.matcher(name).matches()) {
            throw new ToolError("--model-class '" + name + "' is not a Java class name: give the fully "
                    + "qualified name, e.g. com.example.Heater");
        }
        Class<?> type;
        try {
            type = Class.forName(name, false, loader);
        } catch (ClassNotFoundException e) {
            throw new ToolError("model class " + name + " not found: " + fix);
        } catch (LinkageError e) {
            throw new ToolError("model class " + name + " cannot be loaded (" + e + "): add the jars it needs "
                    + "with --jar");
        }
        if (!CoSimModel.class.isAssignableFrom(type)) {
            throw new ToolError("model class " + name + " does not implement " + CoSimModel.class.getName()
                    + ": extend " + DeclaredModel.class.getName() + " (or implement CoSimModel)");
        }
        if (type.isInterface() || Modifier.isAbstract(type.getModifiers())) {
            throw new ToolError("model class " + name + " is abstract: name the concrete class of the model");
        }
        if (!Modifier.isPublic(type.getModifiers())) {
            throw new ToolError("model class " + name + " is not public: make it public");
        }
        return type;
    }

    private static CoSimModel newModel(Class<?> type) throws ToolError {
        String name = type.getName();
        try {
            return (CoSimModel) type.getConstructor().newInstance();
        } catch (NoSuchMethodException e) {
            throw new ToolError("model class " + name + " has no public constructor without arguments: add one");
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof InvalidDeclarationException) {
                throw new ToolError(cause.getMessage());
            }
            throw new ToolError("the constructor of model class " + name + " failed (" + cause + "): it must "
                    + "succeed without resources; read files in instantiate()");
        } catch (ReflectiveOperationException | LinkageError e) {
            throw new ToolError("cannot create model class " + name + " (" + e + "): check its constructor");
        }
    }

    /** The class's declarations, checked against what an object of it reports. */
    private static ModelDeclarations checkedDeclarations(Class<?> type) throws ToolError {
        ModelDeclarations declarations;
        try {
            declarations = ModelDeclarations.of(type);
        } catch (InvalidDeclarationException e) {
            throw new ToolError(e.getMessage());
        }
        if (declarations.isEmpty()) {
            throw new ToolError("model class " + type.getName() + " declares no variables: annotate its fields "
                    + "with @Output, @Input and @Parameter (extend DeclaredModel), or package it with a ready "
                    + "--model-description (MODEL_DESCRIPTION of bvfmu_add_fmu)");
        }
        CoSimModel model = newModel(type);
        String disagreement;
        try {
            disagreement = model instanceof DeclaredModel ? declarations.initializerDisagreement(model)
                    : declarations.disagreementWith(model);
            if (disagreement == null && !(model instanceof DeclaredModel)) {
                disagreement = initialOutputs(declarations, model);
            }
        } catch (RuntimeException e) {
            throw new ToolError("model class " + type.getName() + " failed when asked for its counts and start "
                    + "values (" + e + "): they must be known right after construction");
        }
        if (disagreement != null) {
            throw new ToolError(disagreement);
        }
        return declarations;
    }

    /** For a model that computes its own arrays: initialize must return one value per declared output. */
    private static String initialOutputs(ModelDeclarations declarations, CoSimModel model) {
        double[] outputs;
        try {
            outputs = model.initialize(declarations.startTime(), declarations.startInputs());
        } catch (Exception e) {
            return null; // It may need its resources; BrivatSim checks the count again at run time.
        }
        int declared = declarations.outputs().size();
        if (outputs == null || outputs.length != declared) {
            return "model class " + model.getClass().getName() + " returns " + (outputs == null ? "no array"
                    : outputs.length + " outputs") + " from initialize() but declares " + declared
                    + " with @Output: make them equal";
        }
        return null;
    }

    private static String modelName(ModelDeclarations declarations, String fmuName, Class<?> type) {
        if (!declarations.modelName().isEmpty()) {
            return declarations.modelName();
        }
        return fmuName != null ? fmuName : type.getSimpleName();
    }

    // ---- Arguments ----

    private static Map<String, List<String>> parse(String[] args, Set<String> known) throws ToolError {
        Map<String, List<String>> options = new HashMap<>();
        for (int i = 0; i < args.length; i++) {
            String option = args[i];
            if (!known.contains(option)) {
                throw new ToolError("unknown option '" + option + "' (--help lists the options)");
            }
            if (i + 1 >= args.length) {
                throw new ToolError(option + " needs a value");
            }
            List<String> values = options.computeIfAbsent(option, k -> new ArrayList<>());
            if (!values.isEmpty() && !REPEATABLE.contains(option)) {
                throw new ToolError(option + " is given twice: give it once");
            }
            values.add(args[++i]);
        }
        return options;
    }

    private static String required(Map<String, List<String>> options, String option) throws ToolError {
        List<String> values = options.get(option);
        if (values == null || values.get(0).isEmpty()) {
            throw new ToolError(option + " is required");
        }
        return values.get(0);
    }

    private static List<String> all(Map<String, List<String>> options, String option) {
        return options.getOrDefault(option, new ArrayList<>());
    }

    private static String guid(Map<String, List<String>> options) throws ToolError {
        String guid = required(options, "--guid");
        if (!GUID.matcher(guid).matches()) {
            throw new ToolError("--guid '" + guid + "' is not a GUID: give the one the library was built with");
        }
        return guid;
    }

    private static String modelIdentifier(Map<String, List<String>> options) throws ToolError {
        String identifier = required(options, "--model-identifier");
        if (!MODEL_IDENTIFIER.matcher(identifier).matches()) {
            throw new ToolError("--model-identifier '" + identifier + "' must be the library's base name "
                    + "(letters, digits and '_'), e.g. libbvfmu");
        }
        return identifier;
    }

    private static String fmuName(Map<String, List<String>> options) throws ToolError {
        String name = required(options, "--name");
        if (!FMU_NAME.matcher(name).matches()) {
            throw new ToolError("--name '" + name + "' must be usable as a file name: letters, digits, '_', '.' "
                    + "and '-', not starting with a digit");
        }
        return name;
    }

    private static Path path(String text, String option) throws ToolError {
        try {
            return Paths.get(text);
        } catch (InvalidPathException e) {
            throw new ToolError(option + " " + text + " is not a valid path");
        }
    }

    private static Path existingFile(Map<String, List<String>> options, String option) throws ToolError {
        return existingFile(option, required(options, option));
    }

    private static Path existingFile(String option, String text) throws ToolError {
        Path file = path(text, option);
        if (!Files.isRegularFile(file)) {
            throw new ToolError(option + " " + text + (Files.exists(file) ? " is not a file" : " does not exist")
                    + ": give the path of an existing file");
        }
        return file;
    }

    private static void claim(Map<String, String> names, String name, String what) throws ToolError {
        String other = names.putIfAbsent(name, what);
        if (other != null) {
            throw new ToolError(what + " would be stored as resources/" + name + ", like " + other
                    + ": rename one of them");
        }
    }

    private static URL[] urls(List<Path> jars) throws ToolError {
        URL[] urls = new URL[jars.size()];
        for (int i = 0; i < urls.length; i++) {
            try {
                urls[i] = jars.get(i).toAbsolutePath().toUri().toURL();
            } catch (MalformedURLException e) {
                throw new ToolError("--jar " + jars.get(i) + " cannot be opened: " + e.getMessage());
            }
        }
        return urls;
    }

    // ---- Files and facts about this tool ----

    static byte[] readBytes(Path file) throws ToolError {
        try {
            return Files.readAllBytes(file);
        } catch (IOException e) {
            throw new ToolError("cannot read " + file + ": " + e.getMessage());
        }
    }

    private static void writeFile(Path file, byte[] content) throws ToolError {
        try {
            Path parent = file.toAbsolutePath().getParent();
            Files.createDirectories(parent);
            Path temporary = Files.createTempFile(parent, "." + file.getFileName(), ".part");
            try {
                Files.write(temporary, content);
                FmuArchive.makeReadable(temporary);
                Files.move(temporary, file, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
            } finally {
                Files.deleteIfExists(temporary);
            }
        } catch (IOException e) {
            throw new ToolError("cannot write " + file + ": " + e.getMessage());
        }
    }

    static String generationTool() {
        String version = FmuTool.class.getPackage().getImplementationVersion();
        return "bvfmu" + (version == null ? "" : " " + version);
    }

    /** The Java release this jar is compiled for, from its class files' version. */
    static int javaRelease() {
        try (InputStream in = FmuTool.class.getResourceAsStream("FmuTool.class")) {
            byte[] head = in == null ? new byte[0] : in.readNBytes(8);
            if (head.length == 8) {
                return ((head[6] & 0xFF) << 8 | (head[7] & 0xFF)) - 44;
            }
        } catch (IOException e) {
            // Fall through to the oldest release the jar supports.
        }
        return 11;
    }
}
