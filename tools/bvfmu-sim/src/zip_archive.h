#ifndef BVFMU_SIM_ZIP_ARCHIVE_H
#define BVFMU_SIM_ZIP_ARCHIVE_H

#include <string>

#include <zip.h>

// libzip's archive and entry handles, closed on every way out.
struct ZipArchive {
    zip_t* archive = nullptr;
    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();
};

struct ZipEntry {
    zip_file_t* file = nullptr;
    ZipEntry() = default;
    ZipEntry(const ZipEntry&) = delete;
    ZipEntry& operator=(const ZipEntry&) = delete;
    ~ZipEntry();
};

// Opens the archive read-only; false with libzip's reason in `why`.
bool openZip(ZipArchive& zip, const std::string& path, std::string& why);

// Opens entry `index`; false with libzip's reason in `why`.
bool openZipEntry(ZipEntry& entry, const ZipArchive& zip, zip_uint64_t index, std::string& why);

// The reason of the last failed read of the entry.
std::string zipEntryError(const ZipEntry& entry);

#endif
