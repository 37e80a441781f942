// fmi2Terminate, fmi2Reset, fmi2FreeInstance.
#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"
#include "fmi/component_record.h"

extern "C" {

fmi2Status fmi2Terminate(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2Terminate", allowed::Terminate);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2Terminate");
    // The state moves before the Java call, and the outcome of that call does not change the
    // returned status.
    r->state = StateTerminated;
    EnvScope scope;
    callVoid(JavaMethod::doTerminate, JavaText{r->javaName});
    return fmi2OK;
}

fmi2Status fmi2Reset(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2Reset", allowed::Reset);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2Reset");
    // Reset works on the record alone and makes no Java call. Marking the values dirty makes the
    // next initialization fetch the outputs again instead of keeping those of the previous run.
    r->state = StateInstantiated;
    r->valuesDirty = fmi2True;
    return fmi2OK;
}

void fmi2FreeInstance(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2FreeInstance", allowed::FreeInstance);
    if (!r) return;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2FreeInstance");
    {
        EnvScope scope;
        // The one simulation object serves every live instance: it is released
        // with the last of them.
        releaseInstance(callVoid(JavaMethod::doFreeInstance, JavaText{r->javaName}) != CallOutcome::missing);
        // The name goes only after doFreeInstance has used it, and inside the scope, whose env the
        // deletion needs.
        deleteJavaText(scope.env, r->javaName);
    }

    // Nothing may touch r after this, as the record itself is freed here.
    releaseRecord(r->callbacks, r);
}

} // extern "C"
