import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.Properties;
import java.util.TreeSet;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * Prints the properties of an FMU's resources/model.properties as the model
 * receives them (Properties.load with a UTF-8 reader, as BrivatSim reads
 * them): one line "key=hex" per property, hex the value's UTF-8 bytes, so
 * that the output is plain ASCII whatever the locale.
 */
public final class PropertiesDump {
    public static void main(String[] args) throws Exception {
        try (ZipFile fmu = new ZipFile(args[0])) {
            ZipEntry entry = fmu.getEntry("resources/model.properties");
            if (entry == null) {
                throw new IllegalArgumentException(args[0] + " has no resources/model.properties");
            }
            Properties properties = new Properties();
            try (InputStream in = fmu.getInputStream(entry)) {
                properties.load(new InputStreamReader(in, StandardCharsets.UTF_8));
            }
            for (String key : new TreeSet<>(properties.stringPropertyNames())) {
                StringBuilder hex = new StringBuilder();
                for (byte b : properties.getProperty(key).getBytes(StandardCharsets.UTF_8)) {
                    hex.append(String.format("%02x", b & 0xff));
                }
                System.out.println(key + "=" + hex);
            }
        }
    }
}
