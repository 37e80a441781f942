// fmi2SetReal, fmi2SetInteger, fmi2SetBoolean, fmi2SetString.
#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"
#include "fmi/component_record.h"

namespace {

// Runs within fmi2SetReal's acquisition. A missing setReal leaves the value
// stored in reals only; false when it threw (described and cleared).
bool callSetReal(JavaText instanceName, fmi2ValueReference vr, fmi2Real value) {
    return callVoid(JavaMethod::setReal, instanceName, static_cast<jint>(vr), static_cast<jdouble>(value)) !=
           CallOutcome::threw;
}

// The model has no variables of these types: every reference is refused.
fmi2Status refuseValues(fmi2Component c, const char* function, const char* traceFormat,
                        const fmi2ValueReference vr[], size_t nvr, const void* value) {
    ComponentRecord* r = enter(c, function, allowed::SetOtherValues);
    if (!r) return fmi2Error;
    if (nvr > 0 && (!checkNotNull(*r, function, "vr[]", vr) || !checkNotNull(*r, function, "value[]", value))) {
        return fmi2Error;
    }
    logFiltered(*r, fmi2OK, logFmiCall, traceFormat, static_cast<int>(nvr));
    if (nvr == 0) return fmi2OK;
    checkValueReference(*r, function, vr[0], 0);
    return fmi2Error;
}

} // namespace

extern "C" {

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
    ComponentRecord* r = enter(c, "fmi2SetReal", allowed::SetReal);
    if (!r) return fmi2Error;
    if (nvr > 0 && (!checkNotNull(*r, "fmi2SetReal", "vr[]", vr) || !checkNotNull(*r, "fmi2SetReal", "value[]", value))) {
        return fmi2Error;
    }
    // One acquisition holds through the trace (a logger may call back into
    // the library), the count query and every setReal call.
    EnvScope scope;
    // The host's logger runs between the Java calls when the trace is on: an
    // exception it left pending on the thread is described and cleared
    // before the next Java call, as one that a Java call left.
    const bool traced = categoryEnabled(*r, logFmiCall);
    const auto afterTrace = [&] {
        if (traced && scope.ready()) describeAndClear(scope.env);
    };
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2SetReal: nvr = %d", static_cast<int>(nvr));
    afterTrace();
    const int32_t numberOfReals = callCountProperty(JavaText{r->javaName}, PropertyKey::numberOfReals);
    const int64_t bound = valueReferenceBound(*r, numberOfReals);
    for (size_t i = 0; i < nvr; ++i) {
        if (!checkValueReference(*r, "fmi2SetReal", vr[i], bound)) return fmi2Error;
        logFiltered(*r, fmi2OK, logFmiCall, "fmi2SetReal: #r%d# = %.16g", vr[i], value[i]);
        r->reals[vr[i]] = value[i];
        afterTrace();
        if (!callSetReal(JavaText{r->javaName}, vr[i], value[i])) {
            // The Java side kept its old value: the host must learn of it.
            r->valuesDirty = fmi2True;
            failJavaCall(*r, "fmi2SetReal", "setReal", callGetLasterror());
            return fmi2Error;
        }
    }
    if (nvr > 0) r->valuesDirty = fmi2True;
    return fmi2OK;
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[]) {
    return refuseValues(c, "fmi2SetInteger", "fmi2SetInteger: nvr = %d", vr, nvr, value);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[]) {
    return refuseValues(c, "fmi2SetBoolean", "fmi2SetBoolean: nvr = %d", vr, nvr, value);
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]) {
    return refuseValues(c, "fmi2SetString", "fmi2SetString: nvr = %d", vr, nvr, value);
}

} // extern "C"
