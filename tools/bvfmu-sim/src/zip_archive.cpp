#include "zip_archive.h"

ZipArchive::~ZipArchive()
{
    if (archive != nullptr) {
        zip_discard(archive);
    }
}

ZipEntry::~ZipEntry()
{
    if (file != nullptr) {
        zip_fclose(file);
    }
}

bool openZip(ZipArchive& zip, const std::string& path, std::string& why)
{
    int error = 0;
    zip.archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (zip.archive != nullptr) {
        return true;
    }
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    why = zip_error_strerror(&detail);
    zip_error_fini(&detail);
    return false;
}

bool openZipEntry(ZipEntry& entry, const ZipArchive& zip, zip_uint64_t index, std::string& why)
{
    entry.file = zip_fopen_index(zip.archive, index, 0);
    if (entry.file != nullptr) {
        return true;
    }
    why = zip_strerror(zip.archive);
    return false;
}

std::string zipEntryError(const ZipEntry& entry)
{
    return zip_error_strerror(zip_file_get_error(entry.file));
}
