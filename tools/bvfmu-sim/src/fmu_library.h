#ifndef BVFMU_SIM_FMU_LIBRARY_H
#define BVFMU_SIM_FMU_LIBRARY_H

#include <string>

#include "fmi2FunctionTypes.h"

// The FMI functions a co-simulation run calls, resolved from the FMU binary.
struct FmuFunctions {
    fmi2GetVersionTYPE* getVersion = nullptr;
    fmi2GetTypesPlatformTYPE* getTypesPlatform = nullptr;
    fmi2InstantiateTYPE* instantiate = nullptr;
    fmi2SetDebugLoggingTYPE* setDebugLogging = nullptr;
    fmi2SetupExperimentTYPE* setupExperiment = nullptr;
    fmi2EnterInitializationModeTYPE* enterInitializationMode = nullptr;
    fmi2ExitInitializationModeTYPE* exitInitializationMode = nullptr;
    fmi2SetRealTYPE* setReal = nullptr;
    fmi2GetRealTYPE* getReal = nullptr;
    fmi2DoStepTYPE* doStep = nullptr;
    fmi2TerminateTYPE* terminate = nullptr;
    fmi2FreeInstanceTYPE* freeInstance = nullptr;
    // Resolved when exported; a run checks for those it needs (the typed
    // ones for the variable types it sets or reads; the status queries only
    // after fmi2Discard).
    fmi2SetIntegerTYPE* setInteger = nullptr;
    fmi2SetBooleanTYPE* setBoolean = nullptr;
    fmi2SetStringTYPE* setString = nullptr;
    fmi2GetIntegerTYPE* getInteger = nullptr;
    fmi2GetBooleanTYPE* getBoolean = nullptr;
    fmi2GetStringTYPE* getString = nullptr;
    fmi2GetBooleanStatusTYPE* getBooleanStatus = nullptr;
    fmi2GetRealStatusTYPE* getRealStatus = nullptr;
};

struct FmuLibrary {
    void* handle = nullptr;
    FmuFunctions fmi;
    FmuLibrary() = default;
    FmuLibrary(const FmuLibrary&) = delete;
    FmuLibrary& operator=(const FmuLibrary&) = delete;
    ~FmuLibrary();
};

// Loads the binary and resolves every function of FmuFunctions; throws
// Failure(ExitBadFmu) naming the first one missing. `shownPath` is the path
// as messages show it.
void loadFmuLibrary(FmuLibrary& library, const std::string& path, const std::string& shownPath);

const char* statusName(fmi2Status status);

#endif
