#ifndef BVFMU_SIM_PLATFORM_H
#define BVFMU_SIM_PLATFORM_H

#include <string>

// What differs between Linux and macOS: where an FMU keeps its binary and
// where a JDK keeps libjvm.
struct PlatformNames {
    const char* binaryFolder;   // "linux64", "darwin64"
    const char* librarySuffix;  // ".so", ".dylib"
    const char* jvmUnderJavaHome; // libjvm relative to JAVA_HOME
};

PlatformNames platformNames();

#endif
