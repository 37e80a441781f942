package brivat.vantrel.maven;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import org.apache.maven.artifact.Artifact;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugin.descriptor.PluginDescriptor;
import org.apache.maven.plugins.annotations.Component;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;
import org.eclipse.aether.RepositorySystem;
import org.eclipse.aether.RepositorySystemSession;
import org.eclipse.aether.artifact.DefaultArtifact;
import org.eclipse.aether.resolution.ArtifactRequest;
import org.eclipse.aether.resolution.ArtifactResolutionException;

/**
 * Packages the project's jar as the FMU {@code target/<name>.fmu}.
 *
 * <p>The FMU holds the project's jar and its runtime dependencies, the
 * resources and properties configured here, {@code bvfmu-java.jar} (this
 * plugin's own dependency: declare {@code brivat.vantrel:bvfmu-java} in
 * {@code provided} scope) and the binaries of the platform, which come from
 * the artifact {@code brivat.vantrel:bvfmu-native:<this plugin's
 * version>:<platform>}. The packager {@code brivat.vantrel.fmu.FmuTool} runs in
 * a VM of its own, the one that runs Maven, and checks the model first.
 */
@Mojo(name = "fmu", defaultPhase = LifecyclePhase.PACKAGE, requiresDependencyResolution = ResolutionScope.RUNTIME,
        threadSafe = true)
public final class FmuMojo extends AbstractMojo {

    /** The FMU's name: {@code <name>.fmu}, letters, digits, '_', '.' and '-'. */
    @Parameter(property = "bvfmu.name", required = true)
    private String name;

    /** The model class, fully qualified. */
    @Parameter(property = "bvfmu.modelClass", required = true)
    private String modelClass;

    /** Files for the FMU's {@code resources/} folder. */
    @Parameter
    private List<File> resources = new ArrayList<>();

    /** Lines {@code key=value} of {@code resources/model.properties}, after those of {@link #propertiesFile}. */
    @Parameter
    private List<String> properties = new ArrayList<>();

    /** A UTF-8 file of more properties, one {@code key=value} a line. */
    @Parameter
    private File propertiesFile;

    /** A ready model description instead of the one generated from the model's declarations. */
    @Parameter
    private File modelDescription;

    /** Further jars for {@code resources/}, beside the project's jar and its runtime dependencies. */
    @Parameter
    private List<File> jars = new ArrayList<>();

    /** Whether the project's compile and runtime dependencies go into the FMU. */
    @Parameter(property = "bvfmu.includeDependencies", defaultValue = "true")
    private boolean includeDependencies;

    /** The FMU's platform, {@code linux64} or {@code darwin64}; default: the one Maven runs on. */
    @Parameter(property = "bvfmu.platform")
    private String platform;

    /** Where the FMU goes. */
    @Parameter(property = "bvfmu.outputDirectory", defaultValue = "${project.build.directory}")
    private File outputDirectory;

    /** Skips the goal. */
    @Parameter(property = "bvfmu.skip", defaultValue = "false")
    private boolean skip;

    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    @Parameter(defaultValue = "${plugin}", readonly = true, required = true)
    private PluginDescriptor plugin;

    @Parameter(defaultValue = "${repositorySystemSession}", readonly = true, required = true)
    private RepositorySystemSession repositorySession;

    @Component
    private RepositorySystem repositorySystem;

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("bvfmu:fmu skipped");
            return;
        }
        String targetPlatform = platform != null && !platform.isEmpty() ? platform : hostPlatform();
        File runtimeJar = runtimeJar();
        List<File> modelJars = modelJars();
        Path work = new File(project.getBuild().getDirectory(), "bvfmu").toPath();
        NativeArtifact binaries = NativeArtifact.unpack(nativeArtifact(targetPlatform), targetPlatform,
                work.resolve("native-" + targetPlatform));

        Path propertiesText = work.resolve("properties.txt");
        writeProperties(propertiesText);
        File fmu = new File(outputDirectory, name + ".fmu");

        List<String> command = new ArrayList<>();
        command.add(javaExecutable());
        command.add("-cp");
        command.add(runtimeJar.getPath());
        command.add("brivat.vantrel.fmu.FmuTool");
        command.add("package");
        addOption(command, "--name", name);
        addOption(command, "--model-class", modelClass);
        addOption(command, "--guid", binaries.guid());
        addOption(command, "--model-identifier", binaries.modelIdentifier(name));
        addOption(command, "--platform", targetPlatform);
        command.addAll(binaries.packagerArguments());
        if (modelDescription != null) {
            addOption(command, "--model-description", modelDescription.getPath());
        }
        addOption(command, "--bvfmu-jar", runtimeJar.getPath());
        for (File jar : modelJars) {
            addOption(command, "--jar", jar.getPath());
        }
        for (File resource : resources) {
            addOption(command, "--resource", resource.getPath());
        }
        addOption(command, "--properties-file", propertiesText.toString());
        addOption(command, "--output", fmu.getPath());
        runPackager(command);
        getLog().info("FMU " + fmu);
    }

    /** The packager's options in a message, as the parameters of this goal that set them. */
    private static final String[][] PARAMETERS = {
        {"--model-class", "<modelClass>"}, {"--name", "<name>"}, {"--resource", "<resources>"},
        {"--model-description", "<modelDescription>"}, {"--jar", "<jars> (or a dependency)"},
        {"--platform", "<platform>"}, {"--property", "<properties>"},
    };

    static String inPomTerms(String message) {
        String text = message;
        for (String[] pair : PARAMETERS) {
            text = text.replaceAll(java.util.regex.Pattern.quote(pair[0]) + "(?![a-z-])",
                    java.util.regex.Matcher.quoteReplacement(pair[1]));
        }
        return text;
    }

    private static void addOption(List<String> command, String option, String value) {
        command.add(option);
        command.add(value);
    }

    private static String hostPlatform() throws MojoFailureException {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch", "");
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        if (os.startsWith("linux") && x64) {
            return "linux64";
        }
        if (os.startsWith("mac") && x64) {
            return "darwin64";
        }
        throw new MojoFailureException("bvfmu has no binaries for " + os + " on " + arch
                + ": set <platform> to linux64 or darwin64");
    }

    /** bvfmu-java.jar: this plugin's own dependency, of the plugin's version. */
    private File runtimeJar() throws MojoExecutionException, MojoFailureException {
        Map<String, Artifact> pluginArtifacts = plugin.getArtifactMap();
        Artifact runtime = pluginArtifacts.get("brivat.vantrel:bvfmu-java");
        if (runtime == null || runtime.getFile() == null) {
            throw new MojoExecutionException("bvfmu-maven-plugin lacks its dependency brivat.vantrel:bvfmu-java");
        }
        Artifact declared = project.getArtifactMap().get("brivat.vantrel:bvfmu-java");
        if (declared != null && !Artifact.SCOPE_PROVIDED.equals(declared.getScope())) {
            throw new MojoFailureException("brivat.vantrel:bvfmu-java is a " + declared.getScope()
                    + " dependency: declare it with <scope>provided</scope>, every FMU carries its own copy");
        }
        if (declared != null && !declared.getVersion().equals(plugin.getVersion())) {
            getLog().warn("the model is compiled against bvfmu-java " + declared.getVersion()
                    + " but packaged with bvfmu " + plugin.getVersion() + ": use the same version for both");
        }
        return runtime.getFile();
    }

    /** The project's jar first, then its runtime dependencies, then the configured jars. */
    private List<File> modelJars() throws MojoFailureException {
        List<File> found = new ArrayList<>();
        File own = project.getArtifact().getFile();
        if (own == null || !own.isFile() || !own.getName().endsWith(".jar")) {
            throw new MojoFailureException("the project has no jar to package yet: bvfmu:fmu runs in the package "
                    + "phase of a project of <packaging>jar</packaging>, after the jar plugin");
        }
        found.add(own);
        if (includeDependencies) {
            Set<Artifact> artifacts = project.getArtifacts();
            for (Artifact artifact : artifacts) {
                String scope = artifact.getScope();
                boolean runtime = Artifact.SCOPE_COMPILE.equals(scope) || Artifact.SCOPE_RUNTIME.equals(scope);
                if (runtime && "jar".equals(artifact.getType()) && artifact.getFile() != null) {
                    found.add(artifact.getFile());
                }
            }
        }
        found.addAll(jars);
        return found;
    }

    private File nativeArtifact(String targetPlatform) throws MojoExecutionException, MojoFailureException {
        DefaultArtifact wanted = new DefaultArtifact("brivat.vantrel", "bvfmu-native", targetPlatform, "jar",
                plugin.getVersion());
        try {
            return repositorySystem.resolveArtifact(repositorySession,
                    new ArtifactRequest(wanted, project.getRemotePluginRepositories(), null)).getArtifact().getFile();
        } catch (ArtifactResolutionException e) {
            throw new MojoFailureException("the bvfmu binaries for " + targetPlatform + " (" + wanted
                    + ") are not found: bvfmu builds them on " + targetPlatform + " only; add the repository "
                    + "folder of such a build to <pluginRepositories>", e);
        }
    }

    /** propertiesFile, then each of properties: one file, read by the packager as UTF-8 lines. */
    private void writeProperties(Path file) throws MojoExecutionException, MojoFailureException {
        ByteArrayOutputStream text = new ByteArrayOutputStream();
        try {
            if (propertiesFile != null) {
                if (!propertiesFile.isFile()) {
                    throw new MojoFailureException("<propertiesFile> " + propertiesFile + " does not exist");
                }
                byte[] content = Files.readAllBytes(propertiesFile.toPath());
                text.write(content);
                if (content.length > 0 && content[content.length - 1] != '\n') {
                    text.write('\n');
                }
            }
            for (String property : properties) {
                if (property.indexOf('\n') >= 0 || property.indexOf('\r') >= 0) {
                    throw new MojoFailureException("the <property> '" + property + "' holds a line break: "
                            + "model.properties takes one line per property");
                }
                text.write((property + "\n").getBytes(StandardCharsets.UTF_8));
            }
            Files.createDirectories(file.getParent());
            Files.write(file, text.toByteArray());
        } catch (IOException e) {
            throw new MojoExecutionException("cannot write " + file + ": " + e.getMessage(), e);
        }
    }

    private static String javaExecutable() {
        return System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
    }

    /** Status 2 is a mistake in the model or the configuration, told in FmuTool's one line. */
    private void runPackager(List<String> command) throws MojoExecutionException, MojoFailureException {
        getLog().debug("packager: " + String.join(" ", command));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        if (!System.getProperty("os.name", "").startsWith("Mac")) {
            // The VM decodes its arguments, here paths, in the locale's character set.
            builder.environment().put("LC_ALL", "C.UTF-8");
        }
        String output;
        int status;
        try {
            Process process = builder.start();
            process.getOutputStream().close();
            try (InputStream in = process.getInputStream()) {
                output = new String(in.readAllBytes(), StandardCharsets.UTF_8).trim();
            }
            status = process.waitFor();
        } catch (IOException e) {
            throw new MojoExecutionException("cannot run the packager " + command.get(0) + ": " + e.getMessage(), e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new MojoExecutionException("interrupted while packaging " + name + ".fmu", e);
        }
        if (status == 2) {
            throw new MojoFailureException(inPomTerms(output));
        }
        if (status != 0) {
            throw new MojoExecutionException("the packager failed (exit status " + status + "): " + output);
        }
        if (!output.isEmpty()) {
            getLog().info(output);
        }
    }
}
