#ifndef BVFMU_FMI_OUTPUT_CACHE_H
#define BVFMU_FMI_OUTPUT_CACHE_H

// The output cache inside reals: the output block (0 .. nOut-1) filled by
// getData, and its copy (nOut .. 2 nOut-1) brought up to it before values
// are read. The input block follows at 2 nOut.

#include "fmi/component_record.h"

// Fetches outputs in initialization mode, then copies the output block into
// the output copy block. Runs within the caller's acquisition. Callers clear
// valuesDirty. False when getData threw: the outputs are not to be trusted,
// and the Java side's reason is for getLasterror.
bool refreshOutputs(ComponentRecord& r);

// getData into the output block; sets valuesDirty. Runs within the caller's
// acquisition. False when getData threw.
bool fetchOutputs(ComponentRecord& r);

#endif
