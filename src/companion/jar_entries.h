#ifndef BVFMU_COMPANION_JAR_ENTRIES_H
#define BVFMU_COMPANION_JAR_ENTRIES_H

// The class files a jar holds, from its zip central directory: enough to tell
// whether two jars ship different versions of one class.

#include <cstdint>
#include <string>
#include <vector>

namespace companion {

struct JarEntry {
    std::string name;   // "brivat/vantrel/BrivatSim.class"
    uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
    uint64_t size = 0;  // uncompressed size
};

// The .class entries of a zip archive held in memory; false when it is no
// zip archive this reader understands.
bool classEntries(const std::string& archive, std::vector<JarEntry>& entries);

} // namespace companion

#endif
