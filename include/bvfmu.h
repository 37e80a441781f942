#ifndef bvfmu_h
#define bvfmu_h

/* The library's one export beyond the FMI 2.0 standard. */

#include <stdint.h>

#include "fmi2Functions.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t build;
} bvfmuVersion;

/* Address of the library's static version record; the same on every call. */
FMI2_Export const bvfmuVersion* getver(void);

#ifdef __cplusplus
}
#endif

#endif /* bvfmu_h */
