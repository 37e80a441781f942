package brivat.vantrel.fmu;

import java.util.List;

/** The FMU's documentation/externalDependencies.txt: what a host must provide. */
final class ExternalDependencies {

    private ExternalDependencies() {
    }

    static String text(String fmuName, String modelClass, String platform, String binaryName, List<String> jars,
            int javaRelease) {
        String title = "What a host of the " + fmuName + " FMU must provide";
        StringBuilder jarLines = new StringBuilder("    resources/" + FmuTool.BVFMU_JAR_NAME + "\n");
        for (String jar : jars) {
            jarLines.append("    resources/").append(jar).append('\n');
        }
        return title + "\n" + "=".repeat(title.length()) + "\n\n"
                + "The binary binaries/" + platform + "/" + binaryName + " holds no model: it calls the\n"
                + "Java class " + modelClass + "\n"
                + "through JNI, in a Java virtual machine that must already be running inside\n"
                + "the host process when fmi2Instantiate is called. The binary never starts a\n"
                + "virtual machine itself; without one, fmi2Instantiate fails and logs\n"
                + "\"fmi2Instantiate: Process error\" followed by an empty message.\n\n"
                + "1. A Java virtual machine of version " + javaRelease + " or later, created in the host\n"
                + "   process (by JNI_CreateJavaVM, or by a bridge such as JPype's startJVM)\n"
                + "   before the first fmi2Instantiate.\n\n"
                + "2. These jars from the FMU's resources folder on the class path that the\n"
                + "   virtual machine is started with (-Djava.class.path or its equivalent):\n"
                + jarLines
                + "   The binary looks the classes up through the system class loader, so jars\n"
                + "   added later to a separate class loader (for example with JPype's\n"
                + "   addClassPath) are not found.\n\n"
                + "3. fmuResourceLocation: the file: URI (or the path) of the FMU's unpacked\n"
                + "   resources folder, as FMI 2.0 prescribes.\n\n"
                + "4. The calls of one instance from one thread at a time; several instances\n"
                + "   may be called on several threads at once. Any thread will do: the binary\n"
                + "   attaches a thread the virtual machine does not know for the length of\n"
                + "   each call and detaches it again; a thread the host attached itself pays\n"
                + "   no such cost.\n\n"
                + "bvfmu-sim runs such an FMU from the command line: it starts the virtual\n"
                + "machine with these jars itself.\n";
    }

    /** The text of an FMU whose binary is the companion, which starts a VM when the host has none. */
    static String companionText(String fmuName, String modelClass, String platform, String binaryName,
            String libraryName, List<String> jars, int javaRelease) {
        String title = "What a host of the " + fmuName + " FMU must provide";
        StringBuilder jarLines = new StringBuilder("    resources/" + FmuTool.BVFMU_JAR_NAME + "\n");
        for (String jar : jars) {
            jarLines.append("    resources/").append(jar).append('\n');
        }
        return title + "\n" + "=".repeat(title.length()) + "\n\n"
                + "The binary binaries/" + platform + "/" + binaryName + " holds no model: it forwards every\n"
                + "FMI call to binaries/" + platform + "/" + libraryName + " beside it, which calls the\n"
                + "Java class " + modelClass + "\n"
                + "through JNI, in a Java virtual machine inside the host process.\n\n"
                + "1. A Java runtime of version " + javaRelease + " or later. When the host runs no\n"
                + "   virtual machine, the first fmi2Instantiate starts one from the first runtime\n"
                + "   it finds: one inside the FMU (binaries/" + platform + "/runtime), bvfmu.java.home\n"
                + "   of resources/model.properties, JAVA_HOME, java on PATH, then the platform's\n"
                + "   default (/usr/lib/jvm/default-java, macOS's java_home). A host that runs a\n"
                + "   virtual machine already keeps it; these jars are added to its system class\n"
                + "   loader's search when it does not see them:\n"
                + jarLines + "\n"
                + "2. fmuResourceLocation: the file: URI (or the path) of the FMU's unpacked\n"
                + "   resources folder, as FMI 2.0 prescribes.\n\n"
                + "3. The calls of one instance from one thread at a time; several instances\n"
                + "   may be called on several threads at once.\n\n"
                + "Nothing else: any FMI 2.0 host runs this FMU.\n";
    }
}
