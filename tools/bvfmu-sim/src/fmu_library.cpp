/*
 * Loads an FMU's binary and fills a table of function pointers from its exports. The handle goes
 * into the caller's FmuLibrary before any symbol is looked up, so its destructor unloads the
 * binary even when a required function turns out to be missing. The pointers are usable only while
 * that FmuLibrary lives.
 */
#include "fmu_library.h"

#include <dlfcn.h>

#include "failure.h"

namespace {

// Looks up a required function; the type of `slot` decides what the symbol is cast to, so a name
// paired with the wrong slot compiles unnoticed.
template <typename Function>
void resolve(void* handle, const char* name, Function*& slot, const std::string& shownPath)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        fail(ExitBadFmu, shownPath + " does not export " + name);
    }
    // POSIX guarantees that a data pointer from dlsym converts to a function
    // pointer.
    slot = reinterpret_cast<Function*>(symbol);
}

// Leaves the slot as it was when the symbol is missing, which is null in a fresh FmuFunctions;
// callers test for that.
template <typename Function>
void resolveIfThere(void* handle, const char* name, Function*& slot)
{
    if (void* symbol = dlsym(handle, name)) {
        slot = reinterpret_cast<Function*>(symbol);
    }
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
    // RTLD_NOW makes unresolved functions of the binary fail here rather than at their first call
    // during a run.
    if (library.handle == nullptr) {
        const char* reason = dlerror();
        // dlerror may return null, and appending a null pointer to a string is undefined.
        fail(ExitBadFmu, "cannot load " + shownPath + ": " + (reason != nullptr ? reason : "dlopen failed"));
    }
    auto& fmi = library.fmi;
    void* h = library.handle;
    resolve(h, "fmi2GetVersion", fmi.getVersion, shownPath);
    resolve(h, "fmi2GetTypesPlatform", fmi.getTypesPlatform, shownPath);
    resolve(h, "fmi2Instantiate", fmi.instantiate, shownPath);
    resolve(h, "fmi2SetDebugLogging", fmi.setDebugLogging, shownPath);
    resolve(h, "fmi2SetupExperiment", fmi.setupExperiment, shownPath);
    resolve(h, "fmi2EnterInitializationMode", fmi.enterInitializationMode, shownPath);
    resolve(h, "fmi2ExitInitializationMode", fmi.exitInitializationMode, shownPath);
    resolve(h, "fmi2SetReal", fmi.setReal, shownPath);
    resolve(h, "fmi2GetReal", fmi.getReal, shownPath);
    resolve(h, "fmi2DoStep", fmi.doStep, shownPath);
    resolve(h, "fmi2Terminate", fmi.terminate, shownPath);
    resolve(h, "fmi2FreeInstance", fmi.freeInstance, shownPath);
    resolveIfThere(h, "fmi2SetInteger", fmi.setInteger);
    resolveIfThere(h, "fmi2SetBoolean", fmi.setBoolean);
    resolveIfThere(h, "fmi2SetString", fmi.setString);
    resolveIfThere(h, "fmi2GetInteger", fmi.getInteger);
    resolveIfThere(h, "fmi2GetBoolean", fmi.getBoolean);
    resolveIfThere(h, "fmi2GetString", fmi.getString);
    resolveIfThere(h, "fmi2GetBooleanStatus", fmi.getBooleanStatus);
    resolveIfThere(h, "fmi2GetRealStatus", fmi.getRealStatus);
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
