/*
 * Collects what is needed to check or describe an FMU, whether a zip archive or an unpacked
 * folder, in one FmuContents: the list of entries and the texts of the model description and the
 * properties file. readFmuContents decides by the kind of path and fills the same fields either
 * way, so its callers need not care which it was. A path that cannot be opened at all throws,
 * while trouble with an archive or with one of the two texts is added to the caller's problems. A
 * missing text is just left unset.
 */
#include "fmu_contents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include "failure.h"
#include "validate.h"

namespace {

const char* const descriptionName = "modelDescription.xml";
const char* const propertiesName = "resources/model.properties";
// Real model descriptions are far below these; the limits keep a hostile
// archive from making validation read gigabytes.
const std::size_t descriptionLimit = 64u << 20;
const std::size_t propertiesLimit = 1u << 20;
// The root is depth 0, so folders up to 32 levels below it are listed and deeper ones are left
// out.
const int folderDepthLimit = 32;
const std::size_t entryLimit = 100000;

// Closes the archive on every way out of readArchive. zip_discard drops it without writing, which
// fits an archive opened read-only. Do not copy a handle: both copies would release the same
// archive.
struct ZipHandle {
    zip_t* archive = nullptr;
    ~ZipHandle()
    {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};

struct ZipFileHandle {
    zip_file_t* file = nullptr;
    ~ZipFileHandle()
    {
        if (file != nullptr) {
            zip_fclose(file);
        }
    }
};

// Limits are shown in whole units: 64u << 20 gives "64 MiB", and one below 1 MiB is given in KiB.
std::string limitText(std::size_t limit)
{
    return limit >= (1u << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit >> 10) + " KiB";
}

// An absent entry returns nothing and adds no problem; one that cannot be read or is too large
// returns nothing and adds one. The entry handle closes on return, before the caller's archive
// handle goes.
std::optional<std::string> readZipEntry(zip_t* archive, const char* name, std::size_t limit,
                                        std::vector<Problem>& problems)
{
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    if (index < 0) {
        return std::nullopt;
    }
    ZipFileHandle entry{zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)};
    if (entry.file == nullptr) {
        problems.push_back({name, std::string("cannot be read: ") + zip_strerror(archive)});
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    while (true) {
        const zip_int64_t got = zip_fread(entry.file, buffer, sizeof buffer);
        if (got < 0) {
            problems.push_back({name, std::string("cannot be read: ") +
                                          zip_error_strerror(zip_file_get_error(entry.file))});
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        // Counts the bytes actually unpacked, so a small entry that expands enormously is stopped
        // too. Testing before the append keeps text within the limit: with 1 MiB, 1048576 bytes
        // pass and one more is refused.
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            problems.push_back({name, "larger than " + limitText(limit)});
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

void readArchive(FmuContents& fmu, std::vector<Problem>& problems)
{
    int error = 0;
    ZipHandle zip{zip_open(fmu.path.c_str(), ZIP_RDONLY, &error)};
    if (zip.archive == nullptr) {
        // zip_open gives a bare error code, and this object is needed to turn it into text. It is
        // released only after the message has been copied into the problem.
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        problems.push_back({shownText(fmu.path), std::string("not a zip archive (") +
                                                     zip_error_strerror(&detail) + ")"});
        zip_error_fini(&detail);
        fmu.opened = false;
        return;
    }
    const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
    if (count > static_cast<zip_int64_t>(entryLimit)) {
        problems.push_back({shownText(fmu.path), std::to_string(count) + " entries, more than any FMU needs (" +
                                                     std::to_string(entryLimit) + "); only the first are checked"});
    }
    for (zip_int64_t index = 0; index < std::min(count, static_cast<zip_int64_t>(entryLimit)); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            problems.push_back({shownText(fmu.path), "entry " + std::to_string(index) + " cannot be read"});
            // An unreadable entry is reported and skipped, so entries can be shorter than the
            // archive's count.
            continue;
        }
        FmuEntry entry;
        entry.name = stat.name;
        // When the archive does not state a method, the entry counts as plain or deflated and as
        // not encrypted.
        entry.plainOrDeflated = (stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
                                stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE;
        entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                          stat.encryption_method != ZIP_EM_NONE;
        fmu.entries.push_back(std::move(entry));
    }
    // Looked up by name in the whole archive, so both texts are found even beyond the entries
    // listed above.
    fmu.modelDescription = readZipEntry(zip.archive, descriptionName, descriptionLimit, problems);
    fmu.modelProperties = readZipEntry(zip.archive, propertiesName, propertiesLimit, problems);
}

// Adds the files below root, named like archive entries: relative to root and with "/" between the
// parts. Folders get no entry of their own, and one that cannot be opened is skipped.
void listFolder(const std::string& root, const std::string& relative, int depth,
                std::vector<FmuEntry>& entries)
{
    DIR* dir = opendir((root + "/" + relative).c_str());
    if (dir == nullptr || depth > folderDepthLimit) {
        if (dir != nullptr) {
            closedir(dir);
        }
        return;
    }
    // The list is shared by all levels of the recursion, so once it is full, each level stops
    // reading.
    while (const dirent* item = entries.size() < entryLimit ? readdir(dir) : nullptr) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // lstat does not follow links, so a link to a parent folder becomes a single entry instead
        // of an endless descent.
        if (lstat((root + "/" + path).c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            listFolder(root, path, depth + 1, entries);
        } else {
            // A file on disk is neither compressed nor encrypted in the archive's sense, hence the
            // fixed flags.
            entries.push_back({path, true, false});
        }
    }
    closedir(dir);
}

std::optional<std::string> readFolderFile(const std::string& root, const char* name, std::size_t limit,
                                          std::vector<Problem>& problems)
{
    const std::string path = root + "/" + name;
    struct stat info;
    // Unlike the listing, stat follows a link to its target. A missing file or one that is not
    // regular is treated as absent, without a problem.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(info.st_size) > limit) {
        problems.push_back({name, "larger than " + limitText(limit)});
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        problems.push_back({name, std::string("cannot be read: ") + std::strerror(errno)});
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    // The size was checked above, but the file may grow while it is read; the second condition
    // ends the loop then.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= limit) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

} // namespace

FmuContents readFmuContents(const std::string& path, std::vector<Problem>& problems)
{
    FmuContents fmu;
    fmu.path = path;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        fail(ExitBadFmu, "cannot open " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        listFolder(path, "", 0, fmu.entries);
        // readdir returns names in no set order; sorting makes the output the same on each run.
        // Archive entries keep the archive's order.
        std::sort(fmu.entries.begin(), fmu.entries.end(),
                  [](const FmuEntry& a, const FmuEntry& b) { return a.name < b.name; });
        fmu.modelDescription = readFolderFile(path, descriptionName, descriptionLimit, problems);
        fmu.modelProperties = readFolderFile(path, propertiesName, propertiesLimit, problems);
    } else if (S_ISREG(info.st_mode)) {
        fmu.isArchive = true;
        readArchive(fmu, problems);
    } else {
        fail(ExitBadFmu, "cannot open " + path + ": not a file or folder");
    }
    return fmu;
}

