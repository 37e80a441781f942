#ifndef BVFMU_SIM_FMU_FILES_H
#define BVFMU_SIM_FMU_FILES_H

#include <string>
#include <vector>

// A folder made for this run; the destructor removes it with everything in
// it, so every way out of main cleans up.
struct TempFolder {
    std::string path;
    TempFolder() = default;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
};

void makeTempFolder(TempFolder& folder);
void removeTree(const std::string& path);

// The FMU's files on disk: an unpacked folder given by the user, or the
// archive unpacked into `unpackTo`.
struct FmuFiles {
    std::string root; // absolute
    std::string modelDescriptionXml;
};

// What an archive may unpack to: more bytes or more entries than these are
// refused, by the entry count and the sizes the archive claims before
// anything is written; while unpacking, an entry that holds more data than
// it claims is refused.
struct UnpackLimits {
    unsigned long long bytes = 1ULL << 30;
    unsigned long long entries = 100000;
};

// Throws Failure(ExitBadFmu) for a path that is neither an FMU archive nor an
// FMU folder, or an archive beyond the limits.
FmuFiles openFmu(const std::string& path, TempFolder& unpackTo, const UnpackLimits& limits = {});

// Where the binary of this platform is, relative to the root, and whether it
// is there.
std::string binaryRelativePath(const std::string& modelIdentifier);

// The jar files in resources/, sorted by name.
std::vector<std::string> resourceJars(const FmuFiles& fmu);

// "file:///..." for a local absolute path, with the characters that a URI
// path cannot hold percent-encoded.
std::string fileUri(const std::string& absolutePath);

bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
// Whether both paths name one existing file (a link or another spelling included).
bool sameFile(const std::string& a, const std::string& b);

#endif
