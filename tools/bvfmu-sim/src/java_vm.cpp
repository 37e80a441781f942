/*
 * Finds a Java VM library and starts a VM from it inside this process. chooseJvmLibrary only picks
 * a path and may return an empty one, which the caller must handle before passing it to
 * startJavaVm. That function loads the library, puts its own defaults and the user's options into
 * one list and creates the VM.
 */
#include "java_vm.h"

#include <algorithm>
#include <cstdlib>

#include <dlfcn.h>
#include <jni.h>

#include "failure.h"
#include "fmu_files.h"
#include "platform.h"

#ifndef BVFMU_SIM_BUILT_JVM
#define BVFMU_SIM_BUILT_JVM ""
#endif

using CreateJavaVm = jint JNICALL(JavaVM**, void**, void*);

std::string chooseJvmLibrary(const std::string& fromOption)
{
    // A path given by option is final: if it is no file the result is empty, without falling back
    // to another VM the user did not ask for.
    if (!fromOption.empty()) {
        return isRegularFile(fromOption) ? fromOption : std::string();
    }
    if (isRegularFile(BVFMU_SIM_BUILT_JVM)) {
        return BVFMU_SIM_BUILT_JVM;
    }
    const char* home = std::getenv("JAVA_HOME");
    if (home != nullptr && *home != '\0') {
        const std::string candidate = std::string(home) + "/" + platformNames().jvmUnderJavaHome;
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

void startJavaVm(const std::string& jvmLibrary, const std::string& classPath,
                 const std::vector<std::string>& vmOptions)
{
    // The handle is not closed on success, since the running VM's code lives in this library.
    void* library = dlopen(jvmLibrary.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        fail(ExitJavaVm, "cannot load the Java VM library " + jvmLibrary + ": " +
                             (reason != nullptr ? reason : "dlopen failed"));
    }
    auto* create = reinterpret_cast<CreateJavaVm*>(dlsym(library, "JNI_CreateJavaVM"));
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
    // Matches options such as -XX:+UseG1GC. HotSpot refuses to start with two collectors selected,
    // so the default must give way.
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
    texts.insert(texts.end(), vmOptions.begin(), vmOptions.end());
    std::vector<JavaVMOption> options(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // These pointers lead into the strings of `texts`, so the list must be complete before
        // this loop and stay unchanged until the VM is created; a later push_back could move the
        // strings.
        options[i].optionString = texts[i].data();
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_8;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    // An option the VM does not know makes creation fail, so a mistyped one is reported below and
    // not ignored.
    arguments.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint result = create(&vm, reinterpret_cast<void**>(&env), &arguments);
    if (result != JNI_OK) {
        fail(ExitJavaVm, "the Java VM did not start (JNI_CreateJavaVM returned " +
                             std::to_string(result) + "); check the --vm-option values");
    }
}
