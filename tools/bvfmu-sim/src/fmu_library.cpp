#include "fmu_library.h"

#include <cstring>

#include <dlfcn.h>

#include "failure.h"

namespace {

// A function of the FMI 2.0 interface, and where its address goes. The slot
// is the address of a function pointer of FmuFunctions: POSIX guarantees
// that the data pointer dlsym returns has the representation of one.
struct Export {
    const char* name;
    void* slot;
    bool required; // the others only the runs that use their types need
};

void resolve(void* handle, const Export& function, const std::string& shownPath)
{
    void* symbol = dlsym(handle, function.name);
    if (symbol == nullptr && function.required) {
        fail(ExitBadFmu, shownPath + " does not export " + function.name);
    }
    std::memcpy(function.slot, &symbol, sizeof symbol);
}

} // namespace

FmuLibrary::~FmuLibrary()
{
    // After dlclose the pointers in `fmi` dangle, so instances must be freed before this runs.
    if (handle != nullptr) {
        dlclose(handle);
    }
}

void loadFmuLibrary(FmuLibrary& library, const std::string& path, const std::string& shownPath)
{
    // RTLD_LOCAL: the FMU's symbols must not stand in for another library's.
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        const char* reason = dlerror();
        fail(ExitBadFmu, "cannot load " + shownPath + ": " + (reason != nullptr ? reason : "dlopen failed"));
    }
    auto& fmi = library.fmi;
    void* h = library.handle;
    const Export functions[] = {
        {"fmi2GetVersion", &fmi.getVersion, true},
        {"fmi2GetTypesPlatform", &fmi.getTypesPlatform, true},
        {"fmi2Instantiate", &fmi.instantiate, true},
        {"fmi2SetDebugLogging", &fmi.setDebugLogging, true},
        {"fmi2SetupExperiment", &fmi.setupExperiment, true},
        {"fmi2EnterInitializationMode", &fmi.enterInitializationMode, true},
        {"fmi2ExitInitializationMode", &fmi.exitInitializationMode, true},
        {"fmi2SetReal", &fmi.setReal, true},
        {"fmi2GetReal", &fmi.getReal, true},
        {"fmi2DoStep", &fmi.doStep, true},
        {"fmi2Terminate", &fmi.terminate, true},
        {"fmi2FreeInstance", &fmi.freeInstance, true},
        {"fmi2SetInteger", &fmi.setInteger, false},
        {"fmi2SetBoolean", &fmi.setBoolean, false},
        {"fmi2SetString", &fmi.setString, false},
        {"fmi2GetInteger", &fmi.getInteger, false},
        {"fmi2GetBoolean", &fmi.getBoolean, false},
        {"fmi2GetString", &fmi.getString, false},
        {"fmi2GetBooleanStatus", &fmi.getBooleanStatus, false},
        {"fmi2GetRealStatus", &fmi.getRealStatus, false},
    };
    for (const auto& function : functions) {
        resolve(h, function, shownPath);
    }
}

const char* statusName(fmi2Status status)
{
    switch (status) {
    case fmi2OK: return "OK";
    case fmi2Warning: return "Warning";
    case fmi2Discard: return "Discard";
    case fmi2Error: return "Error";
    case fmi2Fatal: return "Fatal";
    case fmi2Pending: return "Pending";
    }
    // Reached when the binary returns a number outside the enum, which the language does not
    // prevent.
    return "Unknown";
}
