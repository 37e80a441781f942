// fmi2DoStep, fmi2CancelStep and the five status queries.
#include <cstdint>
#include <string>

#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"
#include "fmi/component_record.h"
#include "fmi/output_cache.h"

namespace {

// Indexed by fmi2StatusKind.
const char* const statusKindNames[] = {"fmi2DoStepStatus", "fmi2PendingStatus", "fmi2LastSuccessfulTime",
                                       "fmi2Terminated"};
const char* const statusKindMessages[] = {
    "%s: Can be called with fmi2DoStepStatus when fmi2DoStep returned fmi2Pending. This is not the case.",
    "%s: Can be called with fmi2PendingStatus when fmi2DoStep returned fmi2Pending. This is not the case.",
    "%s: Can be called with fmi2LastSuccessfulTime when fmi2DoStep returned fmi2Discard. This is not the case.",
    "%s: Can be called with fmi2Terminated when fmi2DoStep returned fmi2Discard. This is not the case.",
};

fmi2Status j_stepModel(JavaText instanceName, fmi2Real time, fmi2Real stepSize, Doubles inputs) {
    const std::optional<bool> stepped =
        callBoolean(JavaMethod::doStepModel, instanceName, static_cast<jdouble>(time), static_cast<jdouble>(stepSize),
                    inputs);
    return stepped.value_or(false) ? fmi2OK : fmi2Error;
}

// The Java step within the call's acquisition: the counts, doStepModel with
// the input block, and on success the new outputs.
fmi2Status stepPhase(ComponentRecord& r, fmi2Real stepSize) {
    const JavaText name{r.javaName};
    const int64_t nIn = callCountProperty(name, PropertyKey::numberOfInputs);
    const int64_t nOut = callCountProperty(name, PropertyKey::numberOfOutputs);

    // The input block starts after both output blocks and must lie inside
    // reals; a block reaching outside it fails the step.
    const int64_t first = 2 * nOut;
    const int64_t count = nIn > 0 ? nIn : 0;
    if (count > 0 && (first < 0 || first + count > static_cast<int64_t>(r.realsLength))) return fmi2Error;
    const Doubles inputs{count > 0 ? r.reals + first : r.reals, static_cast<size_t>(count)};

    const fmi2Status status = j_stepModel(name, r.time, stepSize, inputs);
    if (status == fmi2OK && !fetchOutputs(r)) return fmi2Error;
    return status;
}

bool kindInRange(int32_t kind) { return kind >= fmi2DoStepStatus && kind <= fmi2Terminated; }

// The queries' answer for every status that a synchronous step never has.
fmi2Status reportStatusUnavailable(fmi2Component c, const char* function, int32_t kind) {
    ComponentRecord* r = enter(c, function, allowed::GetStatus);
    if (!r) return fmi2Error;
    if (kindInRange(kind)) {
        logFiltered(*r, fmi2OK, logFmiCall, "%s: fmi2StatusKind = %s", function, statusKindNames[kind]);
        logFiltered(*r, fmi2Error, logError, statusKindMessages[kind], function);
    } else {
        // A kind that does not exist gets no message of its own.
        logFiltered(*r, fmi2OK, logFmiCall, "%s: fmi2StatusKind = %d", function, static_cast<int>(kind));
    }
    return fmi2Discard;
}

} // namespace

extern "C" {

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    ComponentRecord* r = enter(c, "fmi2DoStep", allowed::DoStep);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall,
                "fmi2DoStep: currentCommunicationPoint = %g, communicationStepSize = %g, "
                "noSetFMUStatePriorToCurrentPoint = fmi2%s",
                currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint ? "True" : "False");
    if (communicationStepSize <= 0) {
        logFiltered(*r, fmi2Error, logError, "fmi2DoStep: communication step size must be > 0. Fount %g.",
                    communicationStepSize);
        r->state = StateError;
        return fmi2Error;
    }
    r->time = currentCommunicationPoint;
    // One acquisition for the step and, when it fails, the Java side's reason:
    // the reason is kept per Java thread, and a thread the VM does not know
    // stays the same Java thread only while it stays attached.
    std::string reason;
    {
        EnvScope scope;
        if (stepPhase(*r, communicationStepSize) == fmi2OK) return fmi2OK;
        reason = callGetLasterror();
    }
    logFiltered(*r, fmi2Error, logError, "Error: %s", reason.c_str());
    r->state = StateError;
    return fmi2Error;
}

fmi2Status fmi2CancelStep(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2CancelStep", allowed::CancelStep);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2CancelStep");
    logFiltered(*r, fmi2Error, logError,
                "fmi2CancelStep: Can be called when fmi2DoStep returned fmi2Pending. This is not the case.");
    return fmi2Error;
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* /*value*/) {
    return reportStatusUnavailable(c, "fmi2GetStatus", passedAsInt(s));
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    const int32_t kind = passedAsInt(s);
    if (kind != fmi2LastSuccessfulTime) return reportStatusUnavailable(c, "fmi2GetRealStatus", kind);
    ComponentRecord* r = enter(c, "fmi2GetRealStatus", allowed::GetStatus);
    if (!r) return fmi2Error;
    if (!checkNotNull(*r, "fmi2GetRealStatus", "value", value)) return fmi2Error;
    *value = r->time;
    return fmi2OK;
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* /*value*/) {
    return reportStatusUnavailable(c, "fmi2GetIntegerStatus", passedAsInt(s));
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
    const int32_t kind = passedAsInt(s);
    if (kind != fmi2Terminated) return reportStatusUnavailable(c, "fmi2GetBooleanStatus", kind);
    ComponentRecord* r = enter(c, "fmi2GetBooleanStatus", allowed::GetStatus);
    if (!r) return fmi2Error;
    if (!checkNotNull(*r, "fmi2GetBooleanStatus", "value", value)) return fmi2Error;
    *value = r->eventInfo.terminateSimulation;
    return fmi2OK;
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* /*value*/) {
    return reportStatusUnavailable(c, "fmi2GetStringStatus", passedAsInt(s));
}

} // extern "C"
