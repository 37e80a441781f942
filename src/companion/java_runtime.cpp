/*
 * Finds or starts the Java VM for an FMU and makes the FMU's classes visible in it. readFmuFiles
 * gathers the jars and model.properties; obtainVm then takes the VM that runs in the process, or
 * has startVm search the candidate homes and create one; prepareClasses last checks the Java
 * release, compares shared classes, appends jars where needed and records their contents.
 * Companions of several FMUs share what they know through System properties of the VM, while
 * startLock and the remembered failure belong to this binary. Failures come back as text in error.
 */
#include "companion/java_runtime.h"

#include <jvmti.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "bridge/create_vm.h"
#include "bridge/find_vm.h"
#include "bridge/java_release.h"
#include "companion/jar_entries.h"
#include "companion/platform.h"

#ifndef BVFMU_JAVA_RELEASE
// The lowest release accepted when the build names none; model.properties can raise it but not
// lower it, see minimumJavaRelease.
#define BVFMU_JAVA_RELEASE 11
#endif
#ifndef BVFMU_VERSION
// Becomes the value of bvfmu.companion in a VM started here. It must not be empty, because
// companionStarted takes an empty value for an unset property.
#define BVFMU_VERSION "0"
#endif

namespace companion {

namespace {

// With slashes, as FindClass wants it; messages to the host use the dotted form.
constexpr const char* simClassName = "brivat/vantrel/BrivatSim";
// Set in a VM that a companion starts; read by every companion that finds it.
constexpr const char* startedProperty = "bvfmu.companion";
// The jars the companions appended to the system class loader's search.
constexpr const char* appendedProperty = "bvfmu.companion.appended";
// The classes of those jars, as they were when appended: a line
// "jar<TAB>entry<TAB>crc<TAB>size" each. The VM goes on loading from a jar
// whose file was removed since (a host that unpacked the FMU to a temporary
// folder and deleted it), so its classes still count.
constexpr const char* classesProperty = "bvfmu.companion.classes";

// Returns -1 for a character that is no hex digit; callers test for that before they use the
// value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Empty parts are dropped: "a::b" gives a and b, and a final newline gives no empty line. A record
// line with an empty field therefore comes out with fewer than four fields, and recordedClasses
// skips it.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Takes values up to 0xFFFF, which is all that four hex digits can give. U+00E9 takes the middle
// branch: 0xE9 >> 6 is 3, giving C3, and the low six bits are 0x29, giving A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One value of a properties file as java.util.Properties reads it (the
// escapes the packager writes: \\, \t, \n, \r, \f, \uXXXX, \ and any other
// escaped character as itself).
std::string unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A backslash at the very end escapes nothing and is kept as it is.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        c = value[++i];
        switch (c) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            unsigned code = 0;
            int digits = 0;
            // Takes at most four digits and stops before the first character that is no hex digit,
            // which the outer loop then reads as ordinary text.
            while (digits < 4 && i + 1 < value.size() && hexValue(value[i + 1]) >= 0) {
                code = code * 16 + static_cast<unsigned>(hexValue(value[++i]));
                ++digits;
            }
            appendUtf8(out, code);
            break;
        }
        default: out += c;
        }
    }
    return out;
}

// Each line is one property, and a later line with the same key wins. "model.class = a.B" gives
// the key model.class and the value a.B: blanks around the separator go, blanks at the end of the
// value stay. A line without a separator is a key with an empty value.
void parseProperties(const std::string& text, std::map<std::string, std::string>& properties) {
    for (std::string line : split(text, '\n')) {
        // The carriage return of a CRLF file would otherwise stay at the end of the value, for
        // instance as part of a class name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t\f");
        if (first == std::string::npos || line[first] == '#' || line[first] == '!') continue;
        const size_t equals = line.find_first_of("=:", first);
        std::string key = line.substr(first, equals == std::string::npos ? std::string::npos : equals - first);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        std::string value;
        if (equals != std::string::npos) {
            const size_t start = line.find_first_not_of(" \t\f", equals + 1);
            if (start != std::string::npos) value = unescape(line.substr(start));
        }
        properties[unescape(key)] = value;
    }
}

std::string tooOld(const std::string& where, int found, int needed) {
    return "the Java runtime " + where + " is Java " + std::to_string(found) + ", older than the Java " +
           std::to_string(needed) + " this FMU needs: set JAVA_HOME to a Java " + std::to_string(needed) +
           " or later runtime";
}

// A System property of the running VM; empty when unset.
std::string systemProperty(JNIEnv* env, const char* name) {
    std::string value;
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        // Failures are cleared and read as unset: the callers use this to look something up and
        // must not be left with a pending exception.
        env->ExceptionClear();
        return value;
    }
    jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    jstring key = get ? env->NewStringUTF(name) : nullptr;
    auto text = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, get, key)) : nullptr;
    // Before the characters are fetched, because GetStringUTFChars may not be called with an
    // exception pending; text is null when getProperty threw.
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (text) {
        if (const char* chars = env->GetStringUTFChars(text, nullptr)) {
            value = chars;
            env->ReleaseStringUTFChars(text, chars);
        }
        env->DeleteLocalRef(text);
    }
    if (key) env->DeleteLocalRef(key);
    env->DeleteLocalRef(system);
    if (env->ExceptionCheck()) env->ExceptionClear();
    return value;
}

void setSystemProperty(JNIEnv* env, const char* name, const std::string& value) {
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        env->ExceptionClear();
        return;
    }
    jmethodID set = env->GetStaticMethodID(system, "setProperty",
                                           "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jstring key = set ? env->NewStringUTF(name) : nullptr;
    jstring text = key ? env->NewStringUTF(value.c_str()) : nullptr;
    if (text) {
        // setProperty returns the previous value as a new local reference, which is dropped at
        // once.
        jobject old = env->CallStaticObjectMethod(system, set, key, text);
        if (old) env->DeleteLocalRef(old);
    }
    // The caller is not told that the property could not be set.
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (text) env->DeleteLocalRef(text);
    if (key) env->DeleteLocalRef(key);
    env->DeleteLocalRef(system);
}

JavaVM* runningVm() {
    // Null when no VM library is loaded in the process, which means that no VM runs either. The
    // array has room for one VM, the number a process can have with the usual runtimes.
    GetCreatedJavaVMsFn fn = findGetCreatedJavaVMs();
    if (!fn) return nullptr;
    JavaVM* vms[1] = {};
    jsize count = 0;
    if (fn(vms, 1, &count) != JNI_OK || count < 1) return nullptr;
    return vms[0];
}

// Whether a VM a companion started: its bvfmu.companion property is set.
bool companionStarted(JavaVM* vm) {
    JNIEnv* env = nullptr;
    bool attached = false;
    // A thread unknown to the VM is attached just to read the property and then detached, so the
    // host's thread is left as it was found.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_EDETACHED) {
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return false;
        attached = true;
    }
    const bool started = env && !systemProperty(env, startedProperty).empty();
    if (attached) vm->DetachCurrentThread();
    return started;
}

// In the form atThreadExit takes, with the VM as its argument; registered only for threads that
// were attached here.
void detachAtExit(void* vm) { static_cast<JavaVM*>(vm)->DetachCurrentThread(); }

// One candidate Java home of the search, and what the search found there.
struct Candidate {
    std::string what;  // "JAVA_HOME (/opt/jdk)"
    std::string home;  // empty: nothing to try
};

// The places to look, best first: the runtime packed into the FMU, the one model.properties names,
// JAVA_HOME, java on PATH, then the platform's usual folders. A place with nothing to try stays in
// the list with an empty home, so that the final message can say it was considered.
std::vector<Candidate> candidates(const FmuFiles& files) {
    std::vector<Candidate> list;
    list.push_back({"the runtime inside the FMU (" + files.binaryFolder + "/runtime)", files.binaryFolder + "/runtime"});
    const auto packaged = files.properties.find("bvfmu.java.home");
    if (packaged != files.properties.end() && !packaged->second.empty()) {
        std::string home = packaged->second;
        // A relative home is meant from the resources folder: "jre" becomes the folder jre inside
        // it.
        if (home[0] != '/') home = files.resources + "/" + home;
        list.push_back({"bvfmu.java.home of model.properties (" + home + ")", home});
    } else {
        list.push_back({"bvfmu.java.home of model.properties (not set)", ""});
    }
    const char* javaHome = std::getenv("JAVA_HOME");
    if (javaHome && *javaHome) {
        list.push_back({std::string("JAVA_HOME (") + javaHome + ")", javaHome});
    } else {
        list.push_back({"JAVA_HOME (not set)", ""});
    }
    const std::string onPath = findOnPath("java");
    // java on PATH is often a symbolic link, such as /usr/bin/java. Without resolving it, the step
    // up from its folder would give /usr instead of the runtime's home.
    const std::string real = onPath.empty() ? std::string() : realPath(onPath);
    if (!real.empty()) {
        // Up from the file to bin and from there to the home: /opt/jdk/bin/java gives /opt/jdk.
        list.push_back({"java on PATH (" + real + ")", parentOf(parentOf(real))});
    } else {
        list.push_back({"java on PATH (none)", ""});
    }
    // BVFMU_JAVA_DEFAULTS replaces the platform's locations (for a test, or
    // an installation that keeps its runtimes elsewhere).
    const char* defaults = std::getenv("BVFMU_JAVA_DEFAULTS");
    // Set but empty, the variable gives an empty list, which switches the platform's folders off
    // altogether.
    const std::vector<std::string> homes = defaults ? split(defaults, pathListSeparator) : platformJavaHomes();
    for (const std::string& home : homes) list.push_back({home, home});
    return list;
}

// The first of the platform's known places that holds a file wins; an empty result means that the
// folder is no usable runtime.
std::string vmLibraryIn(const std::string& home) {
    for (const std::string& relative : vmLibraryPaths()) {
        if (isFile(home + "/" + relative)) return home + "/" + relative;
    }
    return {};
}

// Serializes the threads of this binary that would start a VM, and guards the two fields below.
// Another FMU's companion has a lock of its own; that race is settled by JNI_EEXIST in startVm.
std::mutex startLock;
bool startFailed = false;
std::string startFailure;

// Takes the first candidate home that holds a VM library, loads it and creates the VM with the
// FMU's jars on its class path. On failure error tells what was tried. Called with startLock held.
bool startVm(const FmuFiles& files, JavaVM*& vm, std::string& error) {
    const int needed = minimumJavaRelease(files);
    std::string home;
    std::string library;
    // One entry for each place that was passed over, with the reason, for the message when none is
    // left.
    std::vector<std::string> looked;
    for (const Candidate& candidate : candidates(files)) {
        if (candidate.home.empty()) {
            looked.push_back(candidate.what);
            continue;
        }
        if (!isDirectory(candidate.home)) {
            looked.push_back(candidate.what + ": not there");
            continue;
        }
        library = vmLibraryIn(candidate.home);
        if (library.empty()) {
            looked.push_back(candidate.what + ": no " + vmLibraryPaths().front() + " in it");
            continue;
        }
        home = candidate.home;
        const int release = javaReleaseOfHome(home);
        // The search ends here even though later candidates might be newer: the user is told that
        // the preferred runtime is too old, not given another one silently. A release that could
        // not be told, 0 or less, is let through.
        if (release > 0 && release < needed) {
            error = tooOld("at " + home + " (" + candidate.what + ")", release, needed);
            return false;
        }
        break;
    }
    if (library.empty()) {
        error = "no Java runtime found; looked at: " + join(looked, "; ") + ". Set JAVA_HOME to a Java " +
                std::to_string(needed) +
                " or later runtime (a JDK or JRE), put its bin/java on PATH, or package the FMU with a "
                "runtime inside it (BUNDLE_RUNTIME of bvfmu_add_fmu, bvfmu-package --bundle-runtime)";
        return false;
    }

    std::string reason;
    void* handle = openLibrary(library, true, reason);
    if (!handle) {
        error = "the Java runtime at " + home + " cannot be loaded (" + library + ": " + reason +
                "); set JAVA_HOME to a working Java " + std::to_string(needed) + " or later runtime";
        return false;
    }
    void* symbol = findSymbol(handle, "JNI_CreateJavaVM");
    CreateJavaVmFn create = nullptr;
    std::memcpy(&create, &symbol, sizeof create);
    // A file of the right name need not be a Java VM library, so the entry point is checked before
    // it is called.
    if (!create) {
        error = "the Java runtime at " + home + " cannot be loaded: " + library +
                " does not export JNI_CreateJavaVM; set JAVA_HOME to another runtime";
        return false;
    }

    std::vector<std::string> texts;
    // On the class path from the start, the FMU's own jars need no JVMTI later, and searchedJars
    // finds them through java.class.path.
    texts.push_back("-Djava.class.path=" + join(files.jars, ":"));
    texts.emplace_back("-Xrs"); // the host keeps its signals: Ctrl-C reaches the host
    // Given as an option, so the property is there as soon as the VM runs and another FMU's
    // companion recognizes it.
    texts.push_back(std::string("-D") + startedProperty + "=" + BVFMU_VERSION);
    const auto declared = files.properties.find("bvfmu.java.options");
    if (declared != files.properties.end()) {
        // Split at white space: "-Xmx1g -Xss2m" gives two options, and quotes do not keep an
        // option with a space together.
        for (const std::string& option : words(declared->second)) texts.push_back(option);
    }
    const jint created = createJavaVm(create, texts, vm);
    if (created == JNI_EEXIST) {
        vm = runningVm(); // another FMU started one meanwhile
        return vm != nullptr;
    }
    if (created != JNI_OK || !vm) {
        error = "the Java VM of the runtime at " + home + " did not start (JNI_CreateJavaVM returned " +
                std::to_string(created) + "); check the options of bvfmu.java.options in model.properties "
                "and JAVA_TOOL_OPTIONS";
        vm = nullptr;
        return false;
    }
    // The creating thread stays attached; it is detached when it ends.
    atThreadExit(detachAtExit, vm);
    return true;
}

} // namespace

std::string resourceFolder(const char* location) {
    if (!location || !*location) return {};
    std::string text(location);
    if (text.rfind("file:", 0) == 0) {
        std::string rest = text.substr(5);
        if (rest.rfind("//", 0) == 0) {
            // The search starts after the two slashes: "//localhost/tmp/x" is cut to "/tmp/x", and
            // "///tmp/x" to the same.
            const size_t slash = rest.find('/', 2);
            rest = slash == std::string::npos ? std::string() : rest.substr(slash); // host ignored: local files
        }
        std::string decoded;
        for (size_t i = 0; i < rest.size(); ++i) {
            // A percent sign without two hex digits after it is kept as an ordinary character.
            if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
                decoded += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
                i += 2;
            } else {
                decoded += rest[i];
            }
        }
        text = decoded;
    } else if (text.find("://") != std::string::npos) {
        // Another scheme, such as http, names no local folder.
        return {};
    }
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return isDirectory(text) ? realPath(text) : std::string();
}

bool readFmuFiles(const std::string& binaryFolder, const std::string& resources, FmuFiles& files,
                  std::string& error) {
    files = FmuFiles{};
    files.binaryFolder = binaryFolder;
    files.resources = resources;
    // Real paths, because jars are told apart by comparing text, and searchedJars gives real paths
    // too. With a link left in, the FMU's own jar would look like a foreign one.
    for (const std::string& jar : jarsIn(resources)) files.jars.push_back(realPath(jar));
    (void)error;
    // Without jars or model.properties the library and the Java side report
    // what is missing, in their own words.
    std::string text;
    if (readFile(resources + "/model.properties", text)) parseProperties(text, files.properties);
    // Without the key this is empty, and the checks further down then look for the simulation
    // class alone.
    files.modelClass = files.properties["model.class"];
    std::replace(files.modelClass.begin(), files.modelClass.end(), '.', '/');
    return true;
}

// The larger of the built-in release and the one the properties declare: with 11 built in, a
// declared 21 gives 21 and a declared 8 leaves 11. Text that is no number, or one of 1000 and
// more, is ignored.
int minimumJavaRelease(const FmuFiles& files) {
    int release = BVFMU_JAVA_RELEASE;
    // Written by the packager from the class files it packed.
    const auto declared = files.properties.find("model.java.release");
    if (declared != files.properties.end()) {
        const char* text = declared->second.c_str();
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        if (end != text && errno == 0 && value > release && value < 1000) release = static_cast<int>(value);
    }
    return release;
}

// Prefers a VM that runs already, whoever started it, because a process can have just one. The
// first look takes no lock; the second, under startLock, catches a VM that another thread created
// while this one waited.
bool obtainVm(const FmuFiles& files, Vm& vm, std::string& error) {
    if (JavaVM* running = runningVm()) {
        vm.vm = running;
        vm.startedByCompanion = companionStarted(running);
        return true;
    }
    std::lock_guard<std::mutex> guard(startLock);
    if (JavaVM* running = runningVm()) { // started by another thread meanwhile
        vm.vm = running;
        vm.startedByCompanion = companionStarted(running);
        return true;
    }
    if (startFailed) {
        // A process gets one attempt: a VM that did not start cannot be started again.
        error = startFailure;
        return false;
    }
    JavaVM* started = nullptr;
    if (!startVm(files, started, error)) {
        // Only a failure after JNI_CreateJavaVM was called is final.
        if (error.find("JNI_CreateJavaVM returned") != std::string::npos) {
            startFailed = true;
            startFailure = error;
        }
        return false;
    }
    vm.vm = started;
    vm.startedByCompanion = true;
    return true;
}

// Does nothing for a thread that is attached already, and so leaves its detaching to whoever
// attached it. A thread attached here is a daemon, which the VM does not wait for when it is
// destroyed, and is detached when it ends.
void attachForLife(JavaVM* vm) {
    void* env = nullptr;
    if (vm->GetEnv(&env, JNI_VERSION_1_8) != JNI_EDETACHED) return;
    if (vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK) return;
    atThreadExit(detachAtExit, vm);
}

// Gives the calling thread an env for the life of this object, null when that fails. An attached
// thread is used as it is; a detached one joins for good in a companion's VM, and for this
// object's life in a host's.
ThreadEnv::ThreadEnv(const Vm& vm) : vm_(vm.vm) {
    void* env = nullptr;
    const jint got = vm_->GetEnv(&env, JNI_VERSION_1_8);
    if (got == JNI_EDETACHED) {
        if (vm.startedByCompanion) {
            attachForLife(vm_);
            if (vm_->GetEnv(&env, JNI_VERSION_1_8) != JNI_OK) env = nullptr;
        } else if (vm_->AttachCurrentThread(&env, nullptr) == JNI_OK) {
            // Set only when this object did the attaching, so the destructor does not detach a
            // thread the host still uses.
            detach_ = true;
        } else {
            env = nullptr;
        }
    } else if (got != JNI_OK) {
        env = nullptr;
    }
    env_ = static_cast<JNIEnv*>(env);
}

ThreadEnv::~ThreadEnv() {
    if (detach_) vm_->DetachCurrentThread();
}

// Clears the pending exception and returns its toString() text, or an empty text when none was
// pending.
std::string takeException(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return {};
    // Must come first: the lookups and calls below are not allowed while the exception is pending.
    // The local reference thrown keeps the object usable.
    env->ExceptionClear();
    std::string text = "an exception";
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString = object ? env->GetMethodID(object, "toString", "()Ljava/lang/String;") : nullptr;
    auto described = toString ? static_cast<jstring>(env->CallObjectMethod(thrown, toString)) : nullptr;
    // toString() can itself throw; the fixed text is then returned.
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (described) {
        if (const char* chars = env->GetStringUTFChars(described, nullptr)) {
            text = chars;
            env->ReleaseStringUTFChars(described, chars);
        }
        env->DeleteLocalRef(described);
    }
    if (object) env->DeleteLocalRef(object);
    env->DeleteLocalRef(thrown);
    if (env->ExceptionCheck()) env->ExceptionClear();
    return text;
}

namespace {

// Empty when FindClass finds the class, else what it threw.
std::string missingClass(JNIEnv* env, const std::string& name) {
    jclass found = env->FindClass(name.c_str());
    if (found) {
        env->DeleteLocalRef(found);
        return {};
    }
    std::string thrown = takeException(env);
    // Never empty here, because the callers read an empty text as found.
    return thrown.empty() ? "not found" : thrown;
}

std::string dotted(std::string name) {
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

// The jars the VM's system class loader searches: its class path and what
// companions appended.
std::vector<std::string> searchedJars(JNIEnv* env) {
    // In the order of the VM's search, class path before appended jars, each real path once.
    // Folders and files that no longer exist are left out; differingClass still finds the latter
    // through the record.
    std::vector<std::string> jars;
    for (const char* property : {"java.class.path", appendedProperty}) {
        for (const std::string& entry : split(systemProperty(env, property), pathListSeparator)) {
            const std::string real = realPath(entry);
            if (!real.empty() && isFile(real) && std::find(jars.begin(), jars.end(), real) == jars.end()) {
                jars.push_back(real);
            }
        }
    }
    return jars;
}

// Printable ASCII without the record's separators: what a record line may hold.
bool recordable(const std::string& text) {
    // A tab or a newline in a path would break a record line into the wrong fields. A space is
    // allowed, so "/tmp/my fmu/a.jar" can be recorded.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// The class entries recorded for the jars appended so far, by jar, in the
// order they were appended.
using JarClasses = std::vector<std::pair<std::string, std::vector<JarEntry>>>;
JarClasses recordedClasses(JNIEnv* env) {
    JarClasses recorded;
    for (const std::string& line : split(systemProperty(env, classesProperty), '\n')) {
        const std::vector<std::string> fields = split(line, '\t');
        // A line that does not parse is skipped without dropping the others.
        if (fields.size() != 4) continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long long crc = std::strtoull(fields[2].c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || crc > UINT32_MAX) continue;
        // errno is still 0 here, since the test after the first conversion let nothing else pass.
        const unsigned long long size = std::strtoull(fields[3].c_str(), &end, 10);
        if (errno != 0 || *end != '\0') continue;
        // Lines of one jar follow each other, so a new group starts when the jar's name changes.
        if (recorded.empty() || recorded.back().first != fields[0]) recorded.emplace_back(fields[0], std::vector<JarEntry>{});
        recorded.back().second.push_back(JarEntry{fields[1], static_cast<uint32_t>(crc), size});
    }
    return recorded;
}

// Records the class entries of an FMU's jars. Only a class's first
// jar counts (the VM loads it from there), so a class recorded already is
// not recorded again: the record stays as long as the classes are many, however
// often a host unpacks the same FMU anew.
void recordClasses(JNIEnv* env, const std::vector<std::string>& appended) {
    std::string lines = systemProperty(env, classesProperty);
    const size_t before = lines.size();
    // Names recorded for any jar so far; insert returns false for a known one, which drops repeats
    // from earlier FMUs and repeats among this FMU's own jars alike.
    std::set<std::string> known;
    for (const auto& jarEntries : recordedClasses(env)) {
        for (const JarEntry& entry : jarEntries.second) known.insert(entry.name);
    }
    std::string content;
    std::vector<JarEntry> entries;
    for (const std::string& jar : appended) {
        if (!recordable(jar) || !readFile(jar, content) || !classEntries(content, entries)) continue;
        for (const JarEntry& entry : entries) {
            if (!recordable(entry.name) || !known.insert(entry.name).second) continue;
            lines += jar + "\t" + entry.name + "\t" + std::to_string(entry.crc) + "\t" + std::to_string(entry.size) +
                     "\n";
        }
    }
    // Written back only if a line was added, so a repeated instantiation of the same jars leaves
    // the property alone.
    if (lines.size() != before) setSystemProperty(env, classesProperty, lines);
}

// A class of the FMU's jars that one of the searched jars, or of the jars
// appended before, holds in another version: the refusal's text, or empty.
std::string differingClass(JNIEnv* env, const FmuFiles& files, const std::vector<std::string>& searched) {
    // The FMU's own jars are left out of the comparison, as they may be on the class path or
    // appended already.
    const auto own = [&](const std::string& jar) {
        return std::find(files.jars.begin(), files.jars.end(), jar) != files.jars.end();
    };
    const JarClasses recorded = recordedClasses(env);
    const auto recordOf = [&](const std::string& jar) -> const std::vector<JarEntry>* {
        for (const auto& [path, entries] : recorded) {
            if (path == jar) return &entries;
        }
        return nullptr;
    };
    // In the order the VM searches them; a recorded jar whose file is gone last.
    JarClasses others;
    std::string content;
    std::vector<JarEntry> entries;
    for (const std::string& jar : searched) {
        if (own(jar)) continue;
        // The record goes before the file: it tells what the jar held when it was recorded, while
        // the file on disk may have been replaced since.
        if (const std::vector<JarEntry>* known = recordOf(jar)) {
            others.emplace_back(jar, *known);
        } else if (readFile(jar, content) && classEntries(content, entries)) {
            others.emplace_back(jar, entries);
        }
    }
    for (const auto& [jar, jarEntries] : recorded) {
        if (!own(jar) && std::find(searched.begin(), searched.end(), jar) == searched.end()) {
            others.emplace_back(jar, jarEntries);
        }
    }
    if (others.empty()) return {};
    // By class name, the entry and the jar it came from. emplace keeps the first one, matching the
    // VM, which loads a class from the first jar that has it. The pointers lead into others, which
    // must not change from here on.
    std::map<std::string, std::pair<JarEntry, const std::string*>> seen;
    for (const auto& [jar, jarEntries] : others) {
        for (const JarEntry& entry : jarEntries) seen.emplace(entry.name, std::make_pair(entry, &jar));
    }
    for (const std::string& jar : files.jars) {
        if (!readFile(jar, content) || !classEntries(content, entries)) continue;
        for (const JarEntry& entry : entries) {
            const auto other = seen.find(entry.name);
            if (other == seen.end()) continue;
            const JarEntry& known = other->second.first;
            // Equal CRC and equal size count as the same version; the bytes themselves are not
            // compared.
            if (known.crc != entry.crc || known.size != entry.size) {
                // Takes off the 6 characters of ".class": "a/B.class" becomes a/B, shown as a.B.
                std::string name = entry.name.substr(0, entry.name.size() - 6);
                return "the class " + dotted(name) + " of " + jar + " differs from the one of " +
                       *other->second.second + ", which this Java VM already uses (another FMU's, or the "
                       "host's): two FMUs in one process must ship the same version of every class they "
                       "share; package both with the same bvfmu and the same versions of their jars, or "
                       "run them in separate processes";
            }
        }
    }
    return {};
}

// Checks before it changes anything: the release first, then classes that differ from those in
// use, then whether the classes can be found as things are. Only after that are jars appended,
// which cannot be undone in a running VM.
bool makeClassesVisible(JNIEnv* env, JavaVM* vm, const FmuFiles& files, std::string& error) {
    const int needed = minimumJavaRelease(files);
    const int release = javaMajorOf(systemProperty(env, "java.version"));
    if (release > 0 && release < needed) {
        error = tooOld("that runs in this process", release, needed) +
                " (the host starts it: start it from a newer runtime)";
        return false;
    }

    const std::vector<std::string> searched = searchedJars(env);
    error = differingClass(env, files, searched);
    if (!error.empty()) return false;

    // Nothing to append when both classes are found already, for instance in a VM that was started
    // with this FMU's jars.
    if (missingClass(env, simClassName).empty() && (files.modelClass.empty() || missingClass(env, files.modelClass).empty())) {
        return true;
    }
    if (files.jars.empty()) {
        error = "Cannot find Java classes: brivat.vantrel.BrivatSim or the model class is not in the Java VM, "
                "and the FMU's resources folder " + files.resources + " holds no jar to add: unpack the "
                "whole FMU, or start the VM with the model's jars on its class path";
        return false;
    }
    // Appended to the system class loader's search; what it finds first stays first.
    jvmtiEnv* jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || !jvmti) {
        error = "the Java VM in this process cannot see brivat.vantrel.BrivatSim or " + dotted(files.modelClass) +
                ", and it offers no JVMTI to add the FMU's jars (" + join(files.jars, ", ") +
                "): start it with them on its class path";
        return false;
    }
    std::vector<std::string> appended;
    for (const std::string& jar : files.jars) {
        // A jar that is searched already is not added a second time.
        if (std::find(searched.begin(), searched.end(), jar) != searched.end()) continue;
        // A jar the VM refuses is not noted as appended; if it was needed, the check of the
        // classes below reports it.
        if (jvmti->AddToSystemClassLoaderSearch(jar.c_str()) == JVMTI_ERROR_NONE) appended.push_back(jar);
    }
    jvmti->DisposeEnvironment();
    if (!appended.empty()) {
        // Added to the list other companions read, so that their searchedJars includes these jars.
        std::string list = systemProperty(env, appendedProperty);
        for (const std::string& jar : appended) list += (list.empty() ? "" : ":") + jar;
        setSystemProperty(env, appendedProperty, list);
    }
    // Asked again, since a jar can be appended without holding the class, or hold one that does
    // not load.
    std::string missing = missingClass(env, simClassName);
    std::string which = "brivat.vantrel.BrivatSim";
    if (missing.empty() && !files.modelClass.empty()) {
        missing = missingClass(env, files.modelClass);
        which = "the model class " + dotted(files.modelClass);
    }
    if (!missing.empty()) {
        error = "Cannot find Java classes: " + which + " (" + missing + ") is not found in the Java VM even "
                "after adding the FMU's jars to the system class loader's search (" + join(files.jars, ", ") +
                "); check that these jars hold it, or start the VM with them on its class path";
        return false;
    }
    return true;
}

} // namespace

// The entry point for the classes, called by prepare with an attached thread. The record is made
// only after success, and also covers jars that were on the class path from the start.
bool prepareClasses(JNIEnv* env, JavaVM* vm, const FmuFiles& files, std::string& error) {
    if (!makeClassesVisible(env, vm, files, error)) return false;
    // The FMU's own jars may be removed once it ran (a host's temporary
    // folder); what they held is kept for the FMUs that come later.
    recordClasses(env, files.jars);
    return true;
}

} // namespace companion
