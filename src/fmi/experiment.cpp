// fmi2SetupExperiment, fmi2EnterInitializationMode, fmi2ExitInitializationMode.
#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"
#include "bridge/last_error.h"
#include "fmi/component_record.h"
#include "fmi/output_cache.h"

namespace {

// The shape both Java set-up calls share: true only when the Java method
// answered true; otherwise lastError holds the reason. A Java exception
// counts as a failed call and is described before getLasterror is asked.
template <typename... Args>
bool callSetupStep(JavaMethod method, const char* missingText, Args... args) {
    clearLastError();
    EnvScope scope;
    const std::optional<bool> answer = callBoolean(method, args...);
    if (!answer) {
        setLastError(missingText);
        return false;
    }
    if (*answer) return true;
    setLastError(callGetLasterror());
    return false;
}

bool callSetupExperiment(JavaText instanceName, double startTime, bool stopTimeDefined, double stopTime) {
    return callSetupStep(JavaMethod::doSetupExperiment, "Fatal error setting up experiment", instanceName,
                         static_cast<jdouble>(startTime), static_cast<jboolean>(stopTimeDefined ? JNI_TRUE : JNI_FALSE),
                         static_cast<jdouble>(stopTime));
}

bool callInitializeModel(JavaText instanceName) {
    return callSetupStep(JavaMethod::doInitializeModel, "Fatal error initializing model", instanceName);
}

} // namespace

extern "C" {

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    ComponentRecord* r = enter(c, "fmi2SetupExperiment", allowed::SetupExperiment);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2SetupExperiment: toleranceDefined=%d tolerance=%g", toleranceDefined,
                tolerance);
    r->time = startTime;
    if (callSetupExperiment(JavaText{r->javaName}, startTime, stopTimeDefined != fmi2False, stopTime)) return fmi2OK;
    // An own copy: a logger that calls back into the library rewrites lastError.
    logText(*r, fmi2Error, logFmiCall, lastErrorCopy().c_str());
    return fmi2Error;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2EnterInitializationMode", allowed::EnterInitializationMode);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2EnterInitializationMode");
    r->state = StateInitializationMode;
    return fmi2OK;
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2ExitInitializationMode", allowed::ExitInitializationMode);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2ExitInitializationMode");
    // One acquisition for the initialization and the refresh.
    bool initialized = false;
    {
        EnvScope scope;
        initialized = callInitializeModel(JavaText{r->javaName});
        // The refresh fetches outputs only while the state still reads
        // initialization mode: it must come before the state changes.
        if (initialized && r->valuesDirty) {
            if (refreshOutputs(*r)) {
                r->valuesDirty = fmi2False;
            } else {
                // The model is initialized, but its outputs could not be read.
                initialized = false;
                setLastError(callGetLasterror());
            }
        }
    }
    if (!initialized) {
        logText(*r, fmi2Error, logFmiCall, lastErrorCopy().c_str());
        return fmi2Error;
    }
    if (r->fmuType == fmi2ModelExchange) {
        r->state = StateEventMode;
        r->newEventIteration = fmi2True;
    } else {
        r->state = StateStepComplete;
    }
    return fmi2OK;
}

} // extern "C"
