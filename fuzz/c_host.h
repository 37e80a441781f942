#ifndef BVFMU_FUZZ_C_HOST_H
#define BVFMU_FUZZ_C_HOST_H

/* The calls whose enumeration arguments the fuzzer passes as a C host may:
   any int, also one outside the enumeration's constants, which C++ could
   not build without undefined behaviour. */

#include "fmi2Functions.h"

#ifdef __cplusplus
extern "C" {
#endif

fmi2Component cHostInstantiate(fmi2String instanceName, int fmuType, fmi2String fmuGUID,
                               fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                               fmi2Boolean visible, fmi2Boolean loggingOn);

/* which: 0 fmi2GetStatus, 1 Real, 2 Integer, 3 Boolean, 4 String; value points
   to the matching type, or is NULL. */
fmi2Status cHostStatusQuery(int which, fmi2Component c, int kind, void* value);

#ifdef __cplusplus
}
#endif

#endif
