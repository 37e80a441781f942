#ifndef BVFMU_SIM_FMI_CALLS_H
#define BVFMU_SIM_FMI_CALLS_H

#include <string>
#include <vector>

#include "fmu_library.h"
#include "progress.h"

// Every FMI call of a run goes through these, so that --fmi-logging can show
// each with its arguments, the values it returned and its status, whatever
// the FMU logs itself. The trace goes to standard error as
// "[FMI] fmi2SetReal(vr=[1], value=[2]) -> fmi2OK".
struct FmiCalls {
    const FmuFunctions* fmi = nullptr;
    fmi2Component component = nullptr;
    bool trace = false;
    Progress* progress = nullptr; // wiped before a trace line
};

const char* callGetVersion(FmiCalls& calls);
fmi2Component callInstantiate(FmiCalls& calls, const char* instanceName, const char* guid,
                              const char* resourceLocation, const fmi2CallbackFunctions* callbacks,
                              bool loggingOn);
fmi2Status callSetDebugLogging(FmiCalls& calls, bool loggingOn, const std::vector<std::string>& categories);
fmi2Status callSetupExperiment(FmiCalls& calls, bool toleranceDefined, double tolerance, double startTime,
                               bool stopTimeDefined, double stopTime);
fmi2Status callEnterInitializationMode(FmiCalls& calls);
fmi2Status callExitInitializationMode(FmiCalls& calls);
fmi2Status callSetReal(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, const fmi2Real* value);
fmi2Status callSetInteger(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n,
                          const fmi2Integer* value);
fmi2Status callSetBoolean(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n,
                          const fmi2Boolean* value);
fmi2Status callSetString(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, const fmi2String* value);
fmi2Status callGetReal(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2Real* value);
fmi2Status callGetInteger(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2Integer* value);
fmi2Status callGetBoolean(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2Boolean* value);
fmi2Status callGetString(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2String* value);
fmi2Status callDoStep(FmiCalls& calls, double currentCommunicationPoint, double communicationStepSize);
fmi2Status callGetBooleanStatus(FmiCalls& calls, fmi2StatusKind kind, fmi2Boolean* value);
fmi2Status callGetRealStatus(FmiCalls& calls, fmi2StatusKind kind, fmi2Real* value);
fmi2Status callTerminate(FmiCalls& calls);
void callFreeInstance(FmiCalls& calls);

#endif
