#ifndef BVFMU_SIM_FMU_CONTENTS_H
#define BVFMU_SIM_FMU_CONTENTS_H

#include <optional>
#include <string>
#include <vector>

#include "problem.h"


// The most of modelDescription.xml that validation, `info` and a run read.
// Real model descriptions are far below it; the limit keeps a hostile FMU
// from making any of them read gigabytes.
extern const std::size_t descriptionLimit; // 64 MiB

// A limit as messages give it: "64 MiB", "512 KiB".
std::string limitText(std::size_t limit);

// An entry of the FMU as validation sees it. For an unpacked folder every
// file is an entry stored plainly.
struct FmuEntry {
    std::string name;
    bool plainOrDeflated = true; // the only two methods FMI allows
    bool encrypted = false;
};

// What validation and `info` read from an FMU without unpacking it.
struct FmuContents {
    std::string path;
    bool isArchive = false;
    bool opened = true; // false: a file that is no zip archive
    std::vector<FmuEntry> entries;
    std::optional<std::string> modelDescription; // text of modelDescription.xml
    std::optional<std::string> modelProperties;  // text of resources/model.properties
};

// Reads the listing of an .fmu archive or an FMU folder and the two small
// files validation needs, each within a size limit. What makes the FMU
// invalid (not a zip archive, a file over its limit) goes to `problems`;
// only a path that cannot be read at all throws Failure(ExitBadFmu).
FmuContents readFmuContents(const std::string& path, std::vector<Problem>& problems);

#endif
