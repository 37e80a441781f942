#ifndef BVFMU_SIM_ZIP_ARCHIVE_H
#define BVFMU_SIM_ZIP_ARCHIVE_H

#include <string>

#include <zip.h>

// A libzip handle, closed on every way out.
template <typename Handle, void (*close)(Handle*)>
struct ZipHandle {
    Handle* handle = nullptr;
    ZipHandle() = default;
    ZipHandle(const ZipHandle&) = delete;
    ZipHandle& operator=(const ZipHandle&) = delete;
    ~ZipHandle()
    {
        if (handle != nullptr) {
            close(handle);
        }
    }
};

void closeZipArchive(zip_t* archive);
void closeZipEntry(zip_file_t* file);
using ZipArchive = ZipHandle<zip_t, closeZipArchive>;
using ZipEntry = ZipHandle<zip_file_t, closeZipEntry>;

// Opens the archive read-only; false with libzip's reason in `why`.
bool openZip(ZipArchive& zip, const std::string& path, std::string& why);

// Opens entry `index`; false with libzip's reason in `why`.
bool openZipEntry(ZipEntry& entry, const ZipArchive& zip, zip_uint64_t index, std::string& why);

// The reason of the last failed read of the entry.
std::string zipEntryError(const ZipEntry& entry);

#endif
