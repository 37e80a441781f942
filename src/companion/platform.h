#ifndef BVFMU_COMPANION_PLATFORM_H
#define BVFMU_COMPANION_PLATFORM_H

// What the companion needs of the operating system: the only platform-specific
// declarations of src/companion (POSIX: platform_posix.cpp).

#include <string>
#include <vector>

namespace companion {

// The shared library's file names on this platform.
extern const char* const sharedLibrarySuffix;   // ".so", ".dylib"
extern const char* const platformFolder;        // "linux64", "darwin64"
// Where a Java home keeps the VM library, tried in this order.
const std::vector<std::string>& vmLibraryPaths(); // "lib/server/libjvm.so", ...
// The runtime locations of the platform, after JAVA_HOME and PATH: Debian's
// /usr/lib/jvm/default-java, macOS's /usr/libexec/java_home.
std::vector<std::string> platformJavaHomes();
// The separator of a class path.
constexpr char pathListSeparator = ':';

// The real path of the companion's own file (symbolic links resolved), or empty.
std::string ownLibraryPath();
std::string realPath(const std::string& path);  // empty when it does not exist
std::string parentOf(const std::string& path);  // "/a/b" for "/a/b/c"
bool isFile(const std::string& path);
bool isDirectory(const std::string& path);
bool readFile(const std::string& path, std::string& content);
// The *.jar files directly in a folder, by name, as full paths.
std::vector<std::string> jarsIn(const std::string& folder);
// The first executable NAME in the folders of PATH, or empty.
std::string findOnPath(const char* name);

// dlopen / dlsym; a failure's reason goes to error.
void* openLibrary(const std::string& path, bool global, std::string& error);
void* findSymbol(void* library, const char* name);

// Calls fn(arg) when the calling thread ends; one registration per thread.
void atThreadExit(void (*fn)(void*), void* arg);

} // namespace companion

#endif
