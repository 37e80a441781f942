#include "fmu_host.h"

fmi2Component FmuHost::instantiate(const InstantiateArgs& a) {
    return fmi2Instantiate(a.instanceName, a.fmuType, a.guid, a.resourceLocation, &callbacks, a.visible,
                           a.loggingOn);
}
