#ifndef BVFMU_TESTS_C_HOST_CALLS_H
#define BVFMU_TESTS_C_HOST_CALLS_H

/* The status queries called as a C host calls them: the kind is any int,
   converted to fmi2StatusKind in C, where an enumeration is an integer type
   and a value outside its constants is well defined. C++ could not build
   such a value without undefined behaviour. */

#include "fmi2Functions.h"

#ifdef __cplusplus
extern "C" {
#endif

fmi2Status cHostGetStatus(fmi2Component c, int kind, fmi2Status* value);
fmi2Status cHostGetRealStatus(fmi2Component c, int kind, fmi2Real* value);
fmi2Status cHostGetIntegerStatus(fmi2Component c, int kind, fmi2Integer* value);
fmi2Status cHostGetBooleanStatus(fmi2Component c, int kind, fmi2Boolean* value);
fmi2Status cHostGetStringStatus(fmi2Component c, int kind, fmi2String* value);
/* fmi2Instantiate with the fmuType as any int. */
fmi2Component cHostInstantiate(fmi2String instanceName, int fmuType, fmi2String fmuGUID,
                               fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                               fmi2Boolean visible, fmi2Boolean loggingOn);

#ifdef __cplusplus
}
#endif

#endif
