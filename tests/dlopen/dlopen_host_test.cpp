// A host that links neither the VM library nor the FMU: it loads the VM
// library itself with dlopen, privately (RTLD_LOCAL) or globally
// (RTLD_GLOBAL), creates the VM through the symbol it looked up, and then
// loads the FMU with dlopen, as an FMI host does. Modes (--vm-library=):
//   local, global  the VM library is loaded and a VM created (tests WithVm.*)
//   loaded         the VM library is loaded, no VM is created (WithoutVm.*)
//   none           no VM library in the process at all (WithoutVm.*)
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "counting_allocator.h"
#include "fmi2Functions.h"
#include "recording_logger.h"
#include "sim_script.h"
#include "test_host.h"
#include "thread_runner.h"

using ::testing::ElementsAre;

namespace {

std::string mode;
void* vmLibrary = nullptr;

template <typename Fn>
Fn symbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function and data pointers differ in size");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

// The FMU as a host sees it: a library it loaded and the functions it looked up.
struct LoadedFmu {
    void* handle = dlopen(BVFMU_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    fmi2InstantiateTYPE* instantiate = symbol<fmi2InstantiateTYPE*>(handle, "fmi2Instantiate");
    fmi2FreeInstanceTYPE* freeInstance = symbol<fmi2FreeInstanceTYPE*>(handle, "fmi2FreeInstance");
    // Kept loaded: the library holds process-wide state that the VM refers to.
};

struct Host {
    RecordingLogger logger;
    CountingAllocator allocator;
    fmi2CallbackFunctions callbacks{&RecordingLogger::callback, &CountingAllocator::allocate,
                                    &CountingAllocator::release, nullptr, nullptr};
    LoadedFmu fmu;

    fmi2Component instantiate() {
        return fmu.instantiate("inst", fmi2CoSimulation, BVFMU_TEST_GUID, "file:///tmp/r", &callbacks, fmi2False,
                               fmi2False);
    }
};

bool vmSymbolVisibleToEveryone() { return dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs") != nullptr; }

} // namespace

TEST(WithVm, TheVmLibraryIsVisibleToOthersOnlyWhenLoadedGlobally) {
    EXPECT_EQ(vmSymbolVisibleToEveryone(), mode == "global");
}

TEST(WithVm, InstantiateConnectsToTheHostsVm) {
    Host host;
    ASSERT_NE(host.fmu.handle, nullptr) << dlerror();
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    EXPECT_THAT(simScript::callTexts(), ElementsAre("create()", "doInitConnection()",
                                                     "doInstantiate(\"inst\", \"file:///tmp/r\")",
                                                     "getProp(\"inst\", \"number_of_reals\")"));
    EXPECT_THAT(host.logger.lines(), ::testing::IsEmpty());
    host.fmu.freeInstance(c);
}

TEST(WithVm, InstantiateOnAThreadTheVmDoesNotKnowAttachesAndDetachesIt) {
    Host host;
    ASSERT_NE(host.fmu.handle, nullptr) << dlerror();
    fmi2Component c = nullptr;
    const ThreadRun run = runOnUnknownThread([&] { c = host.instantiate(); });
    EXPECT_TRUE(run.unknownBefore);
    EXPECT_TRUE(run.detachedAfter);
    ASSERT_NE(c, nullptr);
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection", "doInstantiate", "getProp"));
    host.fmu.freeInstance(c);
}

TEST(WithoutVm, TheProcessHasTheVmLibraryOnlyWhenLoaded) {
    EXPECT_EQ(dlopen(BVFMU_TEST_JVM_LIBRARY, RTLD_LAZY | RTLD_NOLOAD) != nullptr, mode == "loaded");
}

TEST(WithoutVm, InstantiateReportsAProcessErrorWithAnEmptyReason) {
    Host host;
    ASSERT_NE(host.fmu.handle, nullptr) << dlerror();
    for (int attempt = 0; attempt < 2; ++attempt) {
        host.logger.clear();
        EXPECT_EQ(host.instantiate(), nullptr);
        EXPECT_THAT(host.logger.lines(), ElementsAre("fmi2Error error 'inst': fmi2Instantiate: Process error",
                                                     "fmi2Error error 'inst': "));
    }
    EXPECT_THAT(host.allocator.requests(), ::testing::IsEmpty());
}

int main(int argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--vm-library=", 13) == 0) {
            mode = argv[i] + 13;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (mode != "local" && mode != "global" && mode != "loaded" && mode != "none") {
        std::fprintf(stderr, "usage: %s --vm-library=local|global|loaded|none [gtest flags]\n", argv[0]);
        return 2;
    }
    if (dlopen(BVFMU_TEST_JVM_LIBRARY, RTLD_LAZY | RTLD_NOLOAD) || dlopen(BVFMU_TEST_LIBRARY, RTLD_LAZY | RTLD_NOLOAD)) {
        std::fprintf(stderr, "dlopen host: the VM library or the FMU was loaded before main\n");
        return 2;
    }
    if (mode != "none") {
        vmLibrary = dlopen(BVFMU_TEST_JVM_LIBRARY, RTLD_NOW | (mode == "global" ? RTLD_GLOBAL : RTLD_LOCAL));
        if (!vmLibrary) {
            std::fprintf(stderr, "dlopen host: %s\n", dlerror());
            return 2;
        }
    }
    if (mode == "local" || mode == "global") {
        auto create = symbol<testHost::CreateJavaVMFn>(vmLibrary, "JNI_CreateJavaVM");
        return testHost::run(argc, argv, create, "WithVm.*");
    }
    return testHost::runWithoutVm(argc, argv, "WithoutVm.*");
}
