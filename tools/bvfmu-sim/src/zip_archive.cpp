/*
 * Wraps libzip so that a failed open comes back as text and the ZipHandle destructor closes what
 * was opened.
 */
#include "zip_archive.h"

// zip_discard closes without writing anything back, which fits a handle opened read-only.
void closeZipArchive(zip_t* archive) { zip_discard(archive); }

// Reading is done when an entry is closed: its status says nothing more.
void closeZipEntry(zip_file_t* file) { zip_fclose(file); }

bool openZip(ZipArchive& zip, const std::string& path, std::string& why)
{
    int error = 0;
    zip.handle = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (zip.handle != nullptr) {
        return true;
    }
    // There is no handle to ask, so the text comes from the bare code; why copies it before
    // zip_error_fini releases it.
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    why = zip_error_strerror(&detail);
    zip_error_fini(&detail);
    return false;
}

bool openZipEntry(ZipEntry& entry, const ZipArchive& zip, zip_uint64_t index, std::string& why)
{
    entry.handle = zip_fopen_index(zip.handle, index, 0);
    if (entry.handle != nullptr) {
        return true;
    }
    why = zip_strerror(zip.handle);
    return false;
}

std::string zipEntryError(const ZipEntry& entry)
{
    return zip_error_strerror(zip_file_get_error(entry.handle));
}
