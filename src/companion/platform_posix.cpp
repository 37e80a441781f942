// The companion's platform specifics on Linux and macOS.
#include "companion/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace companion {

#ifdef __APPLE__
const char* const sharedLibrarySuffix = ".dylib";
const char* const platformFolder = "darwin64";
#else
const char* const sharedLibrarySuffix = ".so";
const char* const platformFolder = "linux64";
#endif

// The list is built on the first call and lives until the process ends, so callers may keep the
// reference. Order is preference: the server VM comes before the client one, and the jre/ entries
// cover JDKs that keep their runtime in a subfolder, as Java 8 does.
const std::vector<std::string>& vmLibraryPaths() {
#ifdef __APPLE__
    static const std::vector<std::string> paths{"lib/server/libjvm.dylib", "lib/client/libjvm.dylib",
                                                "jre/lib/server/libjvm.dylib"};
#else
    static const std::vector<std::string> paths{"lib/server/libjvm.so", "lib/client/libjvm.so",
                                                "jre/lib/server/libjvm.so", "jre/lib/amd64/server/libjvm.so"};
#endif
    return paths;
}

std::vector<std::string> platformJavaHomes() {
    std::vector<std::string> homes;
#ifdef __APPLE__
    if (FILE* out = popen("/usr/libexec/java_home 2>/dev/null", "r")) {
        char line[PATH_MAX] = {};
        if (std::fgets(line, sizeof line, out)) {
            // fgets keeps the line end, which would otherwise become part of the folder name. A
            // command that prints nothing adds no entry, leaving the fixed path below as the sole
            // candidate.
            std::string home(line);
            while (!home.empty() && (home.back() == '\n' || home.back() == '\r')) home.pop_back();
            if (!home.empty()) homes.push_back(home);
        }
        pclose(out);
    }
    homes.emplace_back("/Library/Java/JavaVirtualMachines/Current/Contents/Home");
#else
    homes.emplace_back("/usr/lib/jvm/default-java");
#endif
    return homes;
}

namespace {
// Exists for its address alone: dladdr maps it to the file that contains it. Internal linkage
// keeps the address in this very library, even when another loaded library defines a function of
// the same name.
void ownAddress() {}
} // namespace

std::string ownLibraryPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownAddress), &info) || !info.dli_fname) return {};
    return realPath(info.dli_fname);
}

std::string realPath(const std::string& path) {
    // With a null buffer, realpath allocates the result itself, so it is copied and then freed
    // here.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Works on the text alone, without touching the disk: "/a" gives "/", "c" gives ".", and "/a/b/"
// gives "/a/b", since a trailing slash counts as the last separator.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool isFile(const std::string& path) {
    struct stat s{};
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat s{};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// When the file can't be opened, content keeps its old value; an empty file succeeds with empty
// content.
bool readFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::vector<std::string> jarsIn(const std::string& folder) {
    std::vector<std::string> jars;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return jars;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        // The length test drops a file named just ".jar". The match is case-sensitive.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jar") == 0 && isFile(folder + "/" + name)) {
            jars.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order; sorting gives the same list on every run.
    std::sort(jars.begin(), jars.end());
    for (std::string& jar : jars) jar = folder + "/" + jar;
    return jars;
}

std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string folders(path);
    size_t start = 0;
    // "<=" lets a trailing colon yield one last empty entry. For "/a:" the rounds start at 0 and
    // 3, trying "/a" and then "."; start becomes 4 and the loop ends.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        // X_OK also holds for a searchable folder, hence the isFile test first.
        if (isFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

void* openLibrary(const std::string& path, bool global, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first
    // call. RTLD_GLOBAL offers the library's symbols to those loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!handle) {
        const char* reason = ::dlerror();
        error = reason ? reason : "dlopen failed";
    }
    return handle;
}

void* findSymbol(void* library, const char* name) { return ::dlsym(library, name); }

namespace {
struct ThreadExit {
    void (*fn)(void*);
    void* arg;
};
pthread_key_t exitKey;
std::once_flag exitKeyMade;
bool exitKeyUsable = false;

// pthreads calls this on the ending thread, and only if its slot is non-null, so threads that
// never registered are skipped.
void runThreadExit(void* value) {
    auto* exit = static_cast<ThreadExit*>(value);
    exit->fn(exit->arg);
    delete exit;
}
} // namespace

void atThreadExit(void (*fn)(void*), void* arg) {
    std::call_once(exitKeyMade, [] { exitKeyUsable = pthread_key_create(&exitKey, runThreadExit) == 0; });
    // The first registration wins: a later call on the same thread returns without storing its fn
    // and arg.
    if (!exitKeyUsable || pthread_getspecific(exitKey)) return;
    pthread_setspecific(exitKey, new ThreadExit{fn, arg});
}

} // namespace companion
