package brivat.vantrel.model;

import java.io.BufferedInputStream;
import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * The names of a class's fields in the order of its class file, which is the
 * order of the source. Reflection gives fields in no specified order, and the
 * value references of declared variables follow the source order, so it is
 * read from the class file itself.
 */
final class ClassFileFields {

    private ClassFileFields() {
    }

    /** The field names in class-file order, or null when the class file cannot be read. */
    static List<String> names(Class<?> type) {
        String name = type.getName();
        String file = name.substring(name.lastIndexOf('.') + 1) + ".class";
        try (InputStream in = type.getResourceAsStream(file)) {
            return in == null ? null : read(new DataInputStream(new BufferedInputStream(in)));
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    private static List<String> read(DataInputStream in) throws IOException {
        if (in.readInt() != 0xCAFEBABE) {
            return null;
        }
        in.readUnsignedShort(); // minor version
        in.readUnsignedShort(); // major version
        int count = in.readUnsignedShort();
        String[] utf8 = new String[count];
        for (int i = 1; i < count; i++) {
            int tag = in.readUnsignedByte();
            switch (tag) {
                case 1:
                    utf8[i] = in.readUTF();
                    break;
                case 7: case 8: case 16: case 19: case 20:
                    skip(in, 2);
                    break;
                case 15:
                    skip(in, 3);
                    break;
                case 3: case 4: case 9: case 10: case 11: case 12: case 17: case 18:
                    skip(in, 4);
                    break;
                case 5: case 6:
                    skip(in, 8);
                    i++; // a long or double takes two entries
                    break;
                default:
                    return null;
            }
        }
        skip(in, 6); // access flags, this class, super class
        skip(in, 2L * in.readUnsignedShort()); // interfaces
        int fields = in.readUnsignedShort();
        List<String> names = new ArrayList<>(fields);
        for (int f = 0; f < fields; f++) {
            skip(in, 2); // access flags
            names.add(utf8[in.readUnsignedShort()]);
            skip(in, 2); // descriptor
            int attributes = in.readUnsignedShort();
            for (int a = 0; a < attributes; a++) {
                skip(in, 2);
                skip(in, Integer.toUnsignedLong(in.readInt()));
            }
        }
        return names;
    }

    private static void skip(DataInputStream in, long count) throws IOException {
        for (long left = count; left > 0; left--) {
            in.readByte();
        }
    }
}
