#ifndef BVFMU_FMI_INSTANTIATE_H
#define BVFMU_FMI_INSTANTIATE_H

#include "bridge/java_methods.h"

// Creates the simulation object and has the Java side set the instance up,
// within the caller's acquisition. On true the instance counts as live; on
// false, lastError() holds the reason.
bool connectSimulation(JavaText instanceName, const char* resourceLocation);

#endif
