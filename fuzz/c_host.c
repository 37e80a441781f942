/*
 * Passes enumeration arguments that arrive as plain int on to fmi2Instantiate and the five status
 * queries, with the casts done in C.
 */
#include "c_host.h"

/* In C an enumeration is an integer type: any int converts to it. */

fmi2Component cHostInstantiate(fmi2String instanceName, int fmuType, fmi2String fmuGUID,
                               fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                               fmi2Boolean visible, fmi2Boolean loggingOn) {
    return fmi2Instantiate(instanceName, (fmi2Type)fmuType, fmuGUID, fmuResourceLocation, functions, visible,
                           loggingOn);
}

fmi2Status cHostStatusQuery(int which, fmi2Component c, int kind, void* value) {
    const fmi2StatusKind s = (fmi2StatusKind)kind;
    switch (which) {
    case 0: return fmi2GetStatus(c, s, (fmi2Status*)value);
    case 1: return fmi2GetRealStatus(c, s, (fmi2Real*)value);
    case 2: return fmi2GetIntegerStatus(c, s, (fmi2Integer*)value);
    case 3: return fmi2GetBooleanStatus(c, s, (fmi2Boolean*)value);
    /* Any which outside 0 to 3 lands here, so 4 but also -1 or 9; value must then be null or point
       to an fmi2String. */
    default: return fmi2GetStringStatus(c, s, (fmi2String*)value);
    }
}
