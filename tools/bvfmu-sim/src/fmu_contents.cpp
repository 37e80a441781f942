/*
 * Reads the entry listing and two small text files of an FMU, from an archive or a folder, without
 * unpacking anything. readFmuContents looks at the path and hands over to readArchive or to
 * listFolder and readFolderFile, which fill the same FmuContents. Defects of the FMU are collected
 * in `problems` and reading goes on where it can, while a path that is neither file nor folder
 * ends in a Failure. Entry count, folder depth and text size are all bounded.
 */
#include "fmu_contents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "failure.h"
#include "text.h"
#include "zip_archive.h"

namespace {

const char* const descriptionName = "modelDescription.xml";
const char* const propertiesName = "resources/model.properties";
// Real model properties are far below this; like descriptionLimit, it
// keeps a hostile archive from making validation read gigabytes.
const std::size_t propertiesLimit = 1u << 20;
const int folderDepthLimit = 32;
const std::size_t entryLimit = 100000;

// An absent entry gives nullopt and no problem, while an unreadable or oversized one gives nullopt
// and a problem. The caller therefore has to look at `problems` to tell the cases apart.
std::optional<std::string> readZipEntry(const ZipArchive& zip, const char* name, std::size_t limit,
                                        std::vector<Problem>& problems)
{
    const zip_int64_t index = zip_name_locate(zip.handle, name, 0);
    if (index < 0) {
        return std::nullopt;
    }
    ZipEntry entry;
    std::string why;
    if (!openZipEntry(entry, zip, static_cast<zip_uint64_t>(index), why)) {
        problems.push_back({name, "cannot be read: " + why});
        return std::nullopt;
    }
    std::string text;
    char buffer[1 << 16];
    while (true) {
        const zip_int64_t got = zip_fread(entry.handle, buffer, sizeof buffer);
        if (got < 0) {
            problems.push_back({name, "cannot be read: " + zipEntryError(entry)});
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        // Counts the unpacked bytes as they arrive rather than the size the archive claims, and
        // does so before appending, so the text never grows past the limit. A file of exactly
        // `limit` bytes is accepted.
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            problems.push_back({name, "larger than " + limitText(limit)});
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

void readArchive(FmuContents& fmu, std::vector<Problem>& problems)
{
    ZipArchive zip;
    std::string why;
    if (!openZip(zip, fmu.path, why)) {
        problems.push_back({shown(fmu.path, 60), "not a zip archive (" + why + ")"});
        // The entries and both texts stay empty from here on; this flag tells such a file apart
        // from an archive that is merely empty.
        fmu.opened = false;
        return;
    }
    const zip_int64_t count = zip_get_num_entries(zip.handle, 0);
    if (count > static_cast<zip_int64_t>(entryLimit)) {
        problems.push_back({shown(fmu.path, 60), std::to_string(count) + " entries, more than any FMU needs (" +
                                                     std::to_string(entryLimit) + "); only the first are checked"});
    }
    for (zip_int64_t index = 0; index < std::min(count, static_cast<zip_int64_t>(entryLimit)); ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.handle, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            addProblem(problems, {shown(fmu.path, 60), "entry " + std::to_string(index) + " cannot be read"});
            continue;
        }
        FmuEntry entry;
        entry.name = stat.name;
        // A method that libzip does not report counts as allowed, so an entry is marked only when
        // its method is known to be another one. Encryption below is treated the same way.
        entry.plainOrDeflated = (stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
                                stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE;
        entry.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                          stat.encryption_method != ZIP_EM_NONE;
        fmu.entries.push_back(std::move(entry));
    }
    // Both files are looked up by name, so they are found even when they sit behind the first
    // 100000 entries.
    fmu.modelDescription = readZipEntry(zip, descriptionName, descriptionLimit, problems);
    fmu.modelProperties = readZipEntry(zip, propertiesName, propertiesLimit, problems);
}

// Adds the files below `relative` to the shared list, with paths relative to `root`. Folders get
// no entry of their own, so an empty one leaves no trace. A folder that cannot be opened or lies
// deeper than 32 levels is skipped silently.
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
    // The list is shared by all levels of the recursion, so once it is full every level stops
    // reading and closes its folder.
    while (const dirent* item = entries.size() < entryLimit ? readdir(dir) : nullptr) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // lstat does not follow links: a link to a folder is listed as a file and not entered, so
        // a link pointing back up cannot cause endless recursion.
        if (lstat((root + "/" + path).c_str(), &info) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            listFolder(root, path, depth + 1, entries);
        } else {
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
    // Unlike the listing, stat follows links, so a linked file is read. A missing file, or a
    // folder of that name, is no problem here.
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
    // Checks the size again while reading, since the file may grow after stat.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= limit) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

} // namespace

const std::size_t descriptionLimit = 64u << 20;

std::string limitText(std::size_t limit)
{
    // Rounds down to whole units: 1.5 MiB reads as "1 MiB".
    return limit >= (1u << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit >> 10) + " KiB";
}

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
        // readdir gives no fixed order; sorting makes the results for a folder repeatable. Archive
        // entries keep the order of the archive.
        std::sort(fmu.entries.begin(), fmu.entries.end(),
                  [](const FmuEntry& a, const FmuEntry& b) { return a.name < b.name; });
        fmu.modelDescription = readFolderFile(path, descriptionName, descriptionLimit, problems);
        fmu.modelProperties = readFolderFile(path, propertiesName, propertiesLimit, problems);
    } else if (S_ISREG(info.st_mode)) {
        // Set before reading, so it stays true for a regular file that turns out not to be a zip
        // archive; `opened` is what turns false then.
        fmu.isArchive = true;
        readArchive(fmu, problems);
    } else {
        fail(ExitBadFmu, "cannot open " + path + ": not a file or folder");
    }
    return fmu;
}

