#include "test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "jni_recorder.h"
#include "sim_script.h"
#include "vm_output.h"

#ifndef BVFMU_TEST_JAR_DIR
#error "BVFMU_TEST_JAR_DIR must name the directory of the test double's jars"
#endif

namespace testHost {
namespace {

JavaVM* theVm = nullptr;
std::string theVariant = "Full";

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

std::string variantFilter(const std::string& v) {
    if (v == "Full") return "-Without*:*/Without*";
    return v + ".*:" + v + "/*:*/" + v + ".*:*/" + v + "/*";
}

// Takes --variant=<name> out of argv; tells whether a gtest filter was given.
bool parseArguments(int& argc, char** argv) {
    bool filterGiven = std::getenv("GTEST_FILTER") != nullptr;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--variant=", 10) == 0) {
            theVariant = argv[i] + 10;
            continue;
        }
        if (std::strncmp(argv[i], "--gtest_filter", 14) == 0) filterGiven = true;
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return filterGiven;
}

// After every test: the VM reported no JNI fault during it, the library left
// no local reference, frame or pinned buffer behind (the recorder's ledger:
// current VMs no longer warn of a local-reference overflow), no Java exception
// is left pending on the main thread, and the main thread is still attached.
class JniChecks : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        start_ = vmOutput::mark();
        simScript::reset();
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        JNIEnv* e = env();
        if (!e) {
            ADD_FAILURE() << "the main thread, which the host attached, is no longer attached to the VM";
            theVm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr);
            if (!e) return;
        }
        // The VM reports an exception left pending, or a call whose exception
        // was never checked, at the next JNI call of the thread.
        e->GetVersion();
        const std::vector<std::string> warnings =
            vmOutput::jniWarningsSince(std::max(start_, vmOutput::acceptedPosition()));
        if (!warnings.empty()) {
            std::string shown;
            for (std::size_t i = 0; i < warnings.size() && i < 10; ++i) shown += "  " + warnings[i] + "\n";
            ADD_FAILURE() << "the VM reported " << warnings.size() << " JNI faults during the test:\n" << shown;
        }
        // A missing method is an expected answer: nothing of it may reach the
        // VM's error stream (a NoSuchMethodError described, say). A test of a
        // variant that makes Java print on purpose takes what it printed.
        if (theVariant != "Full") {
            const std::string printed = simScript::takeErr();
            if (!printed.empty()) {
                ADD_FAILURE() << "Java printed on System.err during a test of " << theVariant << ":\n" << printed;
            }
        }
        const jniRecorder::Leaks leaks = jniRecorder::takeLeaks();
        if (leaks.any()) {
            ADD_FAILURE() << "the library left " << leaks.report()
                          << " behind during the test (on the main thread, or on threads that ended)";
        }
        if (e->ExceptionCheck()) {
            ADD_FAILURE() << "a Java exception was left pending on the main thread";
            e->ExceptionDescribe();
            e->ExceptionClear();
        }
    }

private:
    std::size_t start_ = 0;
};

// gtest calls the listeners' end events in reverse order: appended after the
// result printer, the checks run before it prints the test's result.
void installChecks() { ::testing::UnitTest::GetInstance()->listeners().Append(new JniChecks); }

} // namespace

std::string classPathOf(const std::string& variantName) {
    const std::string dir = BVFMU_TEST_JAR_DIR;
    std::string path = dir + "/bvtest-script.jar";
    if (variantName != "WithoutClass") path += ":" + dir + "/brivatsim-" + variantName + ".jar";
    return path;
}

JavaVM* vm() { return theVm; }

JNIEnv* env() {
    if (!theVm) return nullptr;
    void* e = nullptr;
    return theVm->GetEnv(&e, JNI_VERSION_1_8) == JNI_OK ? static_cast<JNIEnv*>(e) : nullptr;
}

const std::string& variant() { return theVariant; }

int run(int argc, char** argv, CreateJavaVMFn createVm, const std::string& defaultFilter) {
    const bool filterGiven = parseArguments(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!filterGiven) GTEST_FLAG_SET(filter, defaultFilter.empty() ? variantFilter(theVariant) : defaultFilter);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS(); // listing needs no VM

    const std::string classPath = classPathOf(theVariant);
    if (theVariant != "WithoutClass" && !fileExists(classPath.substr(classPath.find(':') + 1))) {
        std::fprintf(stderr, "test host: no variant %s (%s)\n", theVariant.c_str(), classPath.c_str());
        return 2;
    }
    const std::string classPathOption = "-Djava.class.path=" + classPath;
    std::vector<JavaVMOption> options(3);
    options[0].optionString = const_cast<char*>("-Xcheck:jni");
    options[1].optionString = const_cast<char*>(classPathOption.c_str());
    options[2] = vmOutput::hookOption();
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* mainEnv = nullptr;
    if (createVm(&theVm, reinterpret_cast<void**>(&mainEnv), &args) != JNI_OK) {
        std::fprintf(stderr, "test host: JNI_CreateJavaVM failed\n");
        return 2;
    }
    if (!jniRecorder::install(theVm)) {
        std::fprintf(stderr, "test host: the JNI recorder could not be installed\n");
        return 2;
    }
    simScript::reset(); // loads the script class, which starts copying System.err
    installChecks();
    return RUN_ALL_TESTS();
}

int runWithoutVm(int argc, char** argv, const std::string& defaultFilter) {
    const bool filterGiven = parseArguments(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!filterGiven) GTEST_FLAG_SET(filter, defaultFilter);
    return RUN_ALL_TESTS();
}

} // namespace testHost
