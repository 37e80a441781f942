/*
 * Passes calls straight through to the matching FMI functions, casting only the int that stands
 * for an enumeration and returning the result unchanged.
 */
#include "c_host_calls.h"

fmi2Status cHostGetStatus(fmi2Component c, int kind, fmi2Status* value) {
    /* No range check comes before the cast, so judging an unknown kind, and deciding what then
       happens to value, is left to the library. */
    return fmi2GetStatus(c, (fmi2StatusKind)kind, value);
}

fmi2Status cHostGetRealStatus(fmi2Component c, int kind, fmi2Real* value) {
    return fmi2GetRealStatus(c, (fmi2StatusKind)kind, value);
}

fmi2Status cHostGetIntegerStatus(fmi2Component c, int kind, fmi2Integer* value) {
    return fmi2GetIntegerStatus(c, (fmi2StatusKind)kind, value);
}

fmi2Status cHostGetBooleanStatus(fmi2Component c, int kind, fmi2Boolean* value) {
    return fmi2GetBooleanStatus(c, (fmi2StatusKind)kind, value);
}

fmi2Status cHostGetStringStatus(fmi2Component c, int kind, fmi2String* value) {
    return fmi2GetStringStatus(c, (fmi2StatusKind)kind, value);
}

fmi2Component cHostInstantiate(fmi2String instanceName, int fmuType, fmi2String fmuGUID,
                               fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                               fmi2Boolean visible, fmi2Boolean loggingOn) {
    /* As with kind, fmuType is not checked here. */
    return fmi2Instantiate(instanceName, (fmi2Type)fmuType, fmuGUID, fmuResourceLocation, functions, visible,
                           loggingOn);
}
