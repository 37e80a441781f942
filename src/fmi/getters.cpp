// fmi2GetReal, fmi2GetInteger, fmi2GetBoolean, fmi2GetString.
#include <optional>

#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"
#include "fmi/component_record.h"
#include "fmi/output_cache.h"

namespace {

// The checks and the output refresh that all four getters share. The
// refresh opens the call's acquisition in scope; the caller's further Java
// calls use the same one.
ComponentRecord* enterGetter(std::optional<EnvScope>& scope, fmi2Component c, const char* function,
                             const fmi2ValueReference vr[], size_t nvr, const void* value) {
    ComponentRecord* r = enter(c, function, allowed::GetValues);
    if (!r) return nullptr;
    if (nvr > 0) {
        if (!checkNotNull(*r, function, "vr[]", vr) || !checkNotNull(*r, function, "value[]", value)) {
            return nullptr;
        }
        if (r->valuesDirty) {
            scope.emplace();
            if (!refreshOutputs(*r)) {
                failJavaCall(*r, function, "getData", callGetLasterror());
                return nullptr;
            }
            r->valuesDirty = fmi2False;
        }
    }
    return r;
}

// The model has no variables of these types: every reference is refused.
fmi2Status refuseValues(fmi2Component c, const char* function, const fmi2ValueReference vr[], size_t nvr,
                        const void* value) {
    std::optional<EnvScope> scope;
    ComponentRecord* r = enterGetter(scope, c, function, vr, nvr, value);
    if (!r) return fmi2Error;
    if (nvr == 0) return fmi2OK;
    checkValueReference(*r, function, vr[0], 0);
    return fmi2Error;
}

} // namespace

extern "C" {

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    // One acquisition for the refresh and the count.
    std::optional<EnvScope> scope;
    ComponentRecord* r = enterGetter(scope, c, "fmi2GetReal", vr, nvr, value);
    if (!r) return fmi2Error;

    if (!scope) scope.emplace();
    const int32_t numberOfReals = callCountProperty(JavaText{r->javaName}, PropertyKey::numberOfReals);
    scope.reset();
    if (nvr == 0) return fmi2OK;

    // With a count of 0 (the Java side answered none, or could not answer)
    // every reference is refused: the host must not read its own buffer as
    // values.
    const int64_t bound = valueReferenceBound(*r, numberOfReals);
    for (size_t i = 0; i < nvr; ++i) {
        if (!checkValueReference(*r, "fmi2GetReal", vr[i], bound)) return fmi2Error;
        value[i] = r->reals[vr[i]];
        logFiltered(*r, fmi2OK, logFmiCall, "fmi2GetReal: #r%u# = %.16g", vr[i], value[i]);
    }
    return fmi2OK;
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[]) {
    return refuseValues(c, "fmi2GetInteger", vr, nvr, value);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[]) {
    return refuseValues(c, "fmi2GetBoolean", vr, nvr, value);
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]) {
    return refuseValues(c, "fmi2GetString", vr, nvr, value);
}

} // extern "C"
