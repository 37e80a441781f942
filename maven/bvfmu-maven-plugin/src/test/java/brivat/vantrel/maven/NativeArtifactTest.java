package brivat.vantrel.maven;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import org.apache.maven.plugin.MojoFailureException;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The artifact bvfmu-native is read as untrusted input: only the binaries its descriptor names are unpacked. */
public class NativeArtifactTest {

    private static final String DESCRIPTOR = "platform=linux64\nguid={DA25013D-F0BE-43DA-A036-345E9420EB33}\n"
            + "model.identifier=libbvfmu\noption.library=libbvfmu.so\n";
    private static final byte[] LIBRARY = {0x7f, 'E', 'L', 'F', 1, 2, 3};

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    private File artifact(Map<String, byte[]> entries) throws IOException {
        File jar = folder.newFile();
        try (ZipOutputStream zip = new ZipOutputStream(Files.newOutputStream(jar.toPath()))) {
            for (Map.Entry<String, byte[]> entry : entries.entrySet()) {
                zip.putNextEntry(new ZipEntry(entry.getKey()));
                zip.write(entry.getValue());
                zip.closeEntry();
            }
        }
        return jar;
    }

    private static Map<String, byte[]> entries(String descriptor, String... more) {
        Map<String, byte[]> entries = new LinkedHashMap<>();
        entries.put("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n".getBytes(StandardCharsets.UTF_8));
        if (descriptor != null) {
            entries.put(NativeArtifact.DESCRIPTOR, descriptor.getBytes(StandardCharsets.UTF_8));
        }
        entries.put("binaries/", new byte[0]);
        entries.put("binaries/linux64/", new byte[0]);
        entries.put("binaries/linux64/libbvfmu.so", LIBRARY);
        for (String name : more) {
            entries.put(name, new byte[] {1});
        }
        return entries;
    }

    private static String[] manyFiles(int count) {
        String[] names = new String[count];
        for (int i = 0; i < count; i++) {
            names[i] = "binaries/linux64/lib" + i + ".so";
        }
        return names;
    }

    @Test
    public void theBinariesAreUnpackedAndHandedToThePackagerAsTheDescriptorSays() throws Exception {
        Path into = folder.getRoot().toPath().resolve("native");
        Files.createDirectories(into);
        Files.write(into.resolve("stale.so"), new byte[] {9});
        NativeArtifact binaries = NativeArtifact.unpack(artifact(entries(DESCRIPTOR)), "linux64", into);
        assertEquals("{DA25013D-F0BE-43DA-A036-345E9420EB33}", binaries.guid());
        assertEquals("libbvfmu", binaries.modelIdentifier("Lag"));
        assertEquals(Arrays.asList("--library", into.resolve("libbvfmu.so").toString()), binaries.packagerArguments());
        assertArrayEquals(LIBRARY, Files.readAllBytes(into.resolve("libbvfmu.so")));
        assertFalse("a file of an earlier unpacking is gone", Files.exists(into.resolve("stale.so")));
    }

    @Test
    public void aBadArtifactIsRefusedWithWhatIsWrong() throws Exception {
        Object[][] cases = {
            {entries(DESCRIPTOR, "../evil.so"), "holds ../evil.so, not a file of binaries/linux64/"},
            {entries(DESCRIPTOR, "binaries/linux64/../../evil.so"), "holds binaries/linux64/../../evil.so, not a file"},
            {entries(DESCRIPTOR, "binaries/linux64/sub/x.so"), "holds binaries/linux64/sub/x.so, not a file"},
            {entries(DESCRIPTOR, "binaries/darwin64/libbvfmu.dylib"), "holds binaries/darwin64/libbvfmu.dylib"},
            {entries(DESCRIPTOR, manyFiles(65)), "beyond 64 files"},
            {entries(DESCRIPTOR, "binaries/linux64/extra.so"), "holds [extra.so] that bvfmu-native.properties does "
                + "not hand to the packager"},
            {entries(null), "has no bvfmu-native.properties"},
            {entries(DESCRIPTOR.replace("platform=linux64", "platform=darwin64")), "is for darwin64, not linux64"},
            {entries(DESCRIPTOR.replace("guid={DA25013D-F0BE-43DA-A036-345E9420EB33}\n", "")), "has no guid"},
            {entries(DESCRIPTOR.replace("option.library=libbvfmu.so", "option.library=other.so")),
                "option.library=other.so names no file of binaries/linux64/"},
            {entries(DESCRIPTOR + "option.Bad_Option=libbvfmu.so\n"), "option.Bad_Option=libbvfmu.so names no file"},
            {entries(DESCRIPTOR.replace("option.library=", "option.companion=")), "names no library"},
        };
        for (Object[] row : cases) {
            @SuppressWarnings("unchecked")
            File jar = artifact((Map<String, byte[]>) row[0]);
            Path into = folder.newFolder().toPath().resolve("native");
            MojoFailureException e = assertThrows(MojoFailureException.class,
                    () -> NativeArtifact.unpack(jar, "linux64", into));
            assertTrue(e.getMessage() + " should say " + row[1], e.getMessage().contains((String) row[1]));
            assertFalse("nothing is written outside the folder", Files.exists(into.getParent().resolve("evil.so"))
                    || Files.exists(folder.getRoot().toPath().resolve("evil.so")));
        }
    }

    @Test
    public void theDescriptorMayHandMoreBinariesToThePackager() throws Exception {
        Map<String, byte[]> entries = entries(DESCRIPTOR + "option.companion=libcompanion.so\n",
                "binaries/linux64/libcompanion.so");
        Path into = folder.getRoot().toPath().resolve("native");
        NativeArtifact binaries = NativeArtifact.unpack(artifact(entries), "linux64", into);
        assertEquals(Arrays.asList("--companion", into.resolve("libcompanion.so").toString(),
                "--library", into.resolve("libbvfmu.so").toString()), binaries.packagerArguments());
    }

    @Test
    public void thePackagersOptionsReadAsTheGoalsParameters() {
        assertEquals("FmuTool: model class x.Y not found: check <modelClass>, or add the jar that holds it with "
                + "<jars> (or a dependency)", FmuMojo.inPomTerms("FmuTool: model class x.Y not found: check "
                + "--model-class, or add the jar that holds it with --jar"));
        assertEquals("--jars-dir stays", FmuMojo.inPomTerms("--jars-dir stays"));
    }
}
