/*
 * Brings an FMU onto disk and answers questions about its files. openFmu uses a folder where it
 * is, or makes a temporary folder and unpacks an archive into it, then loads the model
 * description. Unpacking takes two passes: the first checks the entry count, landing paths and
 * claimed sizes of the whole archive, the second writes. The temporary folder belongs to the
 * caller's TempFolder, which must outlive the use of the returned FmuFiles because `root` points
 * into it. Most failures are thrown as ExitBadFmu, and destructors close and remove what was open.
 */
#include "fmu_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "fmu_contents.h"
#include "platform.h"
#include "text.h"
#include "zip_archive.h"

namespace {

const char* const modelDescriptionName = "modelDescription.xml";

std::string systemError() { return std::strerror(errno); }

// The model description, refused when it is larger than validation reads.
std::string readDescriptionFile(const std::string& path, const std::string& fmuPath)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        fail(ExitBadFmu, "cannot read " + path + ": " + systemError());
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    // Ends with got == 0 at the end of the file or on a read error, and with got > 0 when the next
    // chunk would pass the limit. The checks below rely on that difference.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() + got <= descriptionLimit) {
        text.append(buffer, got);
    }
    // Has to be asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        fail(ExitBadFmu, "cannot read " + path);
    }
    if (got > 0) {
        fail(ExitBadFmu, fmuPath + ": " + modelDescriptionName + " is larger than " + limitText(descriptionLimit));
    }
    return text;
}

// Entries with an absolute path or a ".." step would be written outside the
// unpack folder.
bool safeEntryName(const std::string& name)
{
    // A backslash is refused as well, so only '/' has to be treated as a separator from here on.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) {
        return false;
    }
    std::size_t begin = 0;
    while (begin <= name.size()) {
        const auto end = std::min(name.find('/', begin), name.size());
        // Compares whole steps: "a/../b" is refused, while "a..b" and "..." are ordinary names.
        if (name.compare(begin, end - begin, "..") == 0 && end - begin == 2) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

// Where an entry lands below the unpack folder: its steps without "." and
// empty ones, so that "a//b" and "./a/b" land on "a/b".
std::string landingPath(const std::string& name)
{
    std::string path;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        const auto end = std::min(name.find('/', begin), name.size());
        const auto step = name.substr(begin, end - begin);
        // A trailing slash yields an empty last step, so the folder entry "a/" and a file "a" both
        // land on "a" and count as the same place.
        if (!step.empty() && step != ".") {
            path += (path.empty() ? "" : "/") + step;
        }
        begin = end + 1;
    }
    return path;
}

// Makes a folder for each prefix that ends before a slash: "a/b/c.txt" makes "a" and then "a/b",
// and so does the folder entry "a/b/". The name must have passed safeEntryName, since it is joined
// to `root` as it stands.
void makeParents(const std::string& root, const std::string& relative)
{
    for (auto slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        const std::string folder = root + "/" + relative.substr(0, slash);
        // Entries share parent folders, so one that already exists is the usual case and no error.
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            fail(ExitBadFmu, "cannot create '" + shown(relative.substr(0, slash)) + "' in " + root + ": " +
                                 systemError());
        }
    }
}

// Closes the file on every way out of unpackEntry, including the exceptions thrown by fail.
struct OutFile {
    std::FILE* file = nullptr;
    ~OutFile()
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

// Insists on a name and a size, because the duplicate check, the byte limit and the per-entry
// count all depend on them. An entry lacking either makes the whole archive unusable.
zip_stat_t entryStat(zip_t* archive, zip_uint64_t index, const std::string& fmuPath)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
        fail(ExitBadFmu, fmuPath + ": cannot read entry " + std::to_string(index) + " of the archive");
    }
    return stat;
}

// Expects unpackArchive to have checked the claimed sizes already. A failure midway leaves a
// partial file behind, which goes away with the temporary folder.
void unpackEntry(const ZipArchive& zip, zip_uint64_t index, const std::string& fmuPath, const std::string& root)
{
    const zip_stat_t stat = entryStat(zip.handle, index, fmuPath);
    const std::string name = stat.name;
    if (!safeEntryName(name)) {
        fail(ExitBadFmu, fmuPath + ": the archive holds an unsafe path '" + shown(name) + "'");
    }
    makeParents(root, name);
    if (name.back() == '/') {
        return; // a folder entry; makeParents made it
    }

    ZipEntry entry;
    std::string why;
    if (!openZipEntry(entry, zip, index, why)) {
        fail(ExitBadFmu, fmuPath + ": cannot read '" + shown(name) + "': " + why);
    }
    const std::string target = root + "/" + name;
    OutFile out{std::fopen(target.c_str(), "wb")};
    if (out.file == nullptr) {
        fail(ExitBadFmu, "cannot write '" + shown(name) + "' in " + root + ": " + systemError());
    }
    char buffer[1 << 16];
    unsigned long long entryBytes = 0;
    while (true) {
        const zip_int64_t got = zip_fread(entry.handle, buffer, sizeof buffer);
        if (got < 0) {
            fail(ExitBadFmu, fmuPath + ": cannot unpack '" + shown(name) + "': " + zipEntryError(entry));
        }
        if (got == 0) {
            break;
        }
        // The claimed sizes add up to no more than the limit; counting the
        // data itself against each claim keeps a lying header within it.
        entryBytes += static_cast<unsigned long long>(got);
        // Checked before the write: if an entry claims 100 bytes and the first read returns 150,
        // none of them reaches the disk.
        if (entryBytes > stat.size) {
            fail(ExitBadFmu, fmuPath + ": '" + shown(name) + "' holds more data than the archive says (" +
                                 std::to_string(stat.size) + " bytes)");
        }
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), out.file) !=
            static_cast<std::size_t>(got)) {
            fail(ExitBadFmu, "cannot write '" + shown(name) + "' in " + root + ": " + systemError());
        }
    }
}

void unpackArchive(const std::string& fmuPath, const std::string& root, const UnpackLimits& limits)
{
    ZipArchive zip;
    std::string reason;
    if (!openZip(zip, fmuPath, reason)) {
        fail(ExitBadFmu, fmuPath + " is not an FMU (" + reason + ")");
    }
    // Tells an ordinary zip file from an FMU at once, before the entries are walked and with a
    // clearer message than a later failure would give.
    if (zip_name_locate(zip.handle, modelDescriptionName, 0) < 0) {
        fail(ExitBadFmu, fmuPath + " is not an FMU: the archive has no modelDescription.xml");
    }
    const zip_int64_t count = zip_get_num_entries(zip.handle, 0);
    if (count < 0 || static_cast<unsigned long long>(count) > limits.entries) {
        fail(ExitBadFmu, fmuPath + ": the archive has " + std::to_string(count) +
                             " entries, more than the limit of " + std::to_string(limits.entries) +
                             "; raise it with --unpack-entry-limit");
    }
    // Summed without wrapping around: claims that add up past what 64 bits
    // count are beyond every limit, the largest one too.
    // Two entries that land on one file would leave the later one, which
    // validate, reading the first, never checked: refused before anything
    // is unpacked.
    std::map<std::string, std::string> landed; // landing path -> entry name
    unsigned long long claimed = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        const zip_stat_t stat = entryStat(zip.handle, static_cast<zip_uint64_t>(index), fmuPath);
        // emplace keeps an existing element, so on a collision `first` still holds the earlier
        // spelling for the message. For "a/b" followed by "./a/b", the key is "a/b" and the
        // message names both spellings.
        const auto [first, fresh] = landed.emplace(landingPath(stat.name), stat.name);
        if (!fresh) {
            const std::string& earlier = first->second;
            const std::string spellings =
                earlier == stat.name ? std::string() : " (as '" + shown(earlier) + "' and '" + shown(stat.name) + "')";
            fail(ExitBadFmu, fmuPath + ": the archive holds '" + shown(first->first) + "' twice" + spellings);
        }
        const unsigned long long size = stat.size;
        if (size > descriptionLimit && std::strcmp(stat.name, modelDescriptionName) == 0) {
            fail(ExitBadFmu, fmuPath + ": " + modelDescriptionName + " is larger than " +
                                 limitText(descriptionLimit));
        }
        // Compares by subtraction because the sum itself could wrap: with 10 bytes claimed, a size
        // of ULLONG_MAX - 9 would bring the total to 0 and slip under the limit.
        if (size > ULLONG_MAX - claimed) {
            fail(ExitBadFmu, fmuPath + ": the archive says it unpacks to more than " + std::to_string(ULLONG_MAX) +
                                 " bytes, more than any --unpack-size-limit allows");
        }
        claimed += size;
    }
    if (claimed > limits.bytes) {
        fail(ExitBadFmu, fmuPath + ": the archive says it unpacks to " + std::to_string(claimed) +
                             " bytes, more than the limit of " + std::to_string(limits.bytes) +
                             " bytes; raise it with --unpack-size-limit");
    }
    // Starts only when the archive as a whole has passed, so one refused for its count, sizes or
    // duplicates leaves nothing written. Path safety is checked entry by entry in unpackEntry,
    // after earlier entries may have been written.
    for (zip_int64_t index = 0; index < count; ++index) {
        unpackEntry(zip, static_cast<zip_uint64_t>(index), fmuPath, root);
    }
}

int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    // remove handles files and empty folders alike. Its result is ignored and 0 returned, because
    // any other value would stop the walk and leave the rest in place.
    std::remove(path);
    return 0;
}

// realpath also resolves links and needs an existing path, so call this only after the file or
// folder has been made.
std::string absolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        fail(ExitBadFmu, "cannot open " + path + ": " + systemError());
    }
    return resolved;
}

} // namespace

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    // Inode numbers are unique only within one device, so both must match. A path that does not
    // exist equals nothing, not even itself.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TempFolder::~TempFolder()
{
    // An empty path means no folder was made, as when the user gave an unpacked FMU.
    if (!path.empty()) {
        removeTree(path);
    }
}

void removeTree(const std::string& path)
{
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
    // FTW_PHYS keeps the walk from following links, so a link is deleted and its target outside
    // the tree stays. The 16 limits how many folders are held open at once.
    nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

void makeTempFolder(TempFolder& folder)
{
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the folder would be made directly
    // under "/".
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/bvfmu-sim.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        fail(ExitBadFmu, "cannot create a temporary folder " + pattern + ": " + systemError());
    }
    folder.path = absolutePath(pattern);
}

FmuFiles openFmu(const std::string& path, TempFolder& unpackTo, const UnpackLimits& limits)
{
    FmuFiles fmu;
    if (isDirectory(path)) {
        fmu.root = absolutePath(path);
    } else if (isRegularFile(path)) {
        // The folder is recorded in the caller's object before unpacking starts, so a Failure in
        // the middle still removes it.
        makeTempFolder(unpackTo);
        unpackArchive(path, unpackTo.path, limits);
        fmu.root = unpackTo.path;
    } else {
        // Called for its errno too: when the path does not exist, systemError below reports the
        // reason access left behind.
        const bool exists = access(path.c_str(), F_OK) == 0;
        fail(ExitBadFmu, "cannot open " + path + ": " +
                             (exists ? std::string("not a file or folder") : systemError()));
    }
    const std::string description = fmu.root + "/" + modelDescriptionName;
    // For a folder this is the first check that it is an FMU at all.
    if (!isRegularFile(description)) {
        fail(ExitBadFmu, path + " is not an FMU: no modelDescription.xml in it");
    }
    fmu.modelDescriptionXml = readDescriptionFile(description, path);
    return fmu;
}

// Only puts the path together, as binaries/<folder>/<identifier><suffix>; nothing is looked up on
// disk.
std::string binaryRelativePath(const std::string& modelIdentifier)
{
    const auto names = platformNames();
    return std::string("binaries/") + names.binaryFolder + "/" + modelIdentifier + names.librarySuffix;
}

std::vector<std::string> resourceJars(const FmuFiles& fmu)
{
    std::vector<std::string> jars;
    const std::string folder = fmu.root + "/resources";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // An FMU without a resources folder simply has no jars.
        return jars;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix, so a file called just ".jar" does not count.
        // Subfolders are not searched, and a link to a regular file is accepted.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jar") == 0 &&
            isRegularFile(folder + "/" + name)) {
            jars.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    // readdir gives no fixed order; sorting yields the same list on every run.
    std::sort(jars.begin(), jars.end());
    return jars;
}

std::string fileUri(const std::string& absolutePath)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolutePath) {
        // char may be signed; a negative value would be invalid for isalnum and would index
        // outside `hex`.
        const auto byte = static_cast<unsigned char>(ch);
        const bool keep = std::isalnum(byte) != 0 || std::strchr("/-._~!$&'()*+,;=:@", ch) != nullptr;
        // isalnum depends on the locale and may accept bytes above ASCII, hence the extra range
        // check. A space (0x20) becomes "%20", and a UTF-8 "é" (0xC3 0xA9) becomes "%C3%A9", byte
        // by byte.
        if (keep && byte < 0x80) {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}
