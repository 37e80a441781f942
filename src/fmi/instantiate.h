#ifndef BVFMU_FMI_INSTANTIATE_H
#define BVFMU_FMI_INSTANTIATE_H

// Creates the simulation object and has the Java side set the instance up.
// On false, lastError() holds the reason.
bool connectSimulation(const char* instanceName, const char* resourceLocation);

#endif
