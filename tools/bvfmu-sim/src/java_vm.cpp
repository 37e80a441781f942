/*
 * Finds a Java VM library that suits the FMU and starts the VM in this process. neededJavaRelease
 * reads what the FMU asks for, chooseJvmLibrary weighs that against runtimeRelease of its
 * candidates, and startJavaVm loads the chosen path and creates the VM. A release of 0 stands for
 * unknown throughout, so it sets no demand as a need and meets none as a runtime.
 */
#include "java_vm.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include <dlfcn.h>
#include <jni.h>

#include "bridge/create_vm.h"
#include "bridge/java_release.h"
#include "failure.h"
#include "fmu_files.h"
#include "platform.h"

#ifndef BVFMU_SIM_BUILT_JVM
#define BVFMU_SIM_BUILT_JVM ""
#endif


namespace {

// The value of KEY=VALUE (KEY="VALUE" too) in a small text file; empty when absent.
std::string valueIn(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    // At most 200 lines are looked at. A file that cannot be opened fails the first getline and so
    // gives the same empty result as a missing key.
    for (int lines = 0; lines < 200 && std::getline(in, line); ++lines) {
        // The '=' must follow the key directly, so a longer key with the same beginning does not
        // match, nor does a line with a space before the '='.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
            std::string value = line.substr(key.size() + 1, 32);
            value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
            return value;
        }
    }
    return {};
}

} // namespace

int neededJavaRelease(const std::string& fmuRoot)
{
    return javaMajorOf(valueIn(fmuRoot + "/resources/model.properties", "model.java.release"));
}

int runtimeRelease(const std::string& jvmLibrary)
{
    // Cuts the platform's library path off the end to get the Java home: if that path is
    // lib/server/libjvm.so, then /opt/jdk/lib/server/libjvm.so gives /opt/jdk/. A library that
    // lies elsewhere has no home to ask and gives 0.
    const std::string under = platformNames().jvmUnderJavaHome;
    if (jvmLibrary.size() <= under.size() ||
        jvmLibrary.compare(jvmLibrary.size() - under.size(), under.size(), under) != 0) {
        return 0;
    }
    return javaReleaseOfHome(jvmLibrary.substr(0, jvmLibrary.size() - under.size()));
}

std::string chooseJvmLibrary(const std::string& fromOption, int neededRelease)
{
    // A path from the option is final: if it is no regular file, the result is empty and the other
    // candidates are not tried.
    if (!fromOption.empty()) {
        return isRegularFile(fromOption) ? fromOption : std::string();
    }
    std::vector<std::string> candidates;
    if (isRegularFile(BVFMU_SIM_BUILT_JVM)) {
        candidates.emplace_back(BVFMU_SIM_BUILT_JVM);
    }
    const char* home = std::getenv("JAVA_HOME");
    if (home != nullptr && *home != '\0') {
        const std::string candidate = std::string(home) + "/" + platformNames().jvmUnderJavaHome;
        if (isRegularFile(candidate)) {
            candidates.push_back(candidate);
        }
    }
    if (candidates.empty()) {
        return {};
    }
    // For a need of 17, a build-time runtime of 11 loses to a JAVA_HOME of 21. If JAVA_HOME's
    // release is unknown it counts as 0, no candidate passes, and the build-time one is returned
    // below.
    for (const std::string& candidate : candidates) {
        if (neededRelease <= 0 || runtimeRelease(candidate) >= neededRelease) {
            return candidate;
        }
    }
    return candidates.front();
}

void startJavaVm(const std::string& jvmLibrary, const std::string& classPath,
                 const std::vector<std::string>& vmOptions)
{
    // The handle is not closed, since the VM's code must stay mapped for as long as the VM runs.
    void* library = dlopen(jvmLibrary.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        // dlerror may return null, and appending a null pointer to a string is undefined.
        const char* reason = dlerror();
        fail(ExitJavaVm, "cannot load the Java VM library " + jvmLibrary + ": " +
                             (reason != nullptr ? reason : "dlopen failed"));
    }
    const auto create = reinterpret_cast<CreateJavaVmFn>(dlsym(library, "JNI_CreateJavaVM"));
    if (create == nullptr) {
        fail(ExitJavaVm, jvmLibrary + " does not export JNI_CreateJavaVM");
    }

    std::vector<std::string> texts;
    texts.push_back("-Djava.class.path=" + classPath);
    // A co-simulation makes short-lived garbage at every step on one thread:
    // the serial collector with a small young generation keeps the resident
    // memory of a long run flat. Options the user gives choose otherwise.
    const auto userSets = [&](auto&& matches) {
        return std::any_of(vmOptions.begin(), vmOptions.end(), matches);
    };
    // Matches a choice of collector such as -XX:+UseG1GC, but not -XX:-UseG1GC or
    // -XX:+UseStringDeduplication. Adding the serial collector beside another one would make
    // HotSpot refuse to start over conflicting collectors.
    if (!userSets([](const std::string& o) {
            return o.rfind("-XX:+Use", 0) == 0 && o.size() > 2 && o.compare(o.size() - 2, 2, "GC") == 0;
        })) {
        texts.emplace_back("-XX:+UseSerialGC");
    }
    if (!userSets([](const std::string& o) {
            return o.rfind("-Xmn", 0) == 0 || o.rfind("-XX:NewSize", 0) == 0 || o.rfind("-XX:MaxNewSize", 0) == 0;
        })) {
        texts.emplace_back("-Xmn8m");
    }
    // The user's options come after the defaults and keep their order, so that a later setting can
    // override an earlier one.
    texts.insert(texts.end(), vmOptions.begin(), vmOptions.end());
    JavaVM* vm = nullptr;
    const jint result = createJavaVm(create, texts, vm);
    if (result != JNI_OK) {
        fail(ExitJavaVm, "the Java VM did not start (JNI_CreateJavaVM returned " +
                             std::to_string(result) + "); check the --vm-option values");
    }
}
