/*
 * Instantiates through the host's own callbacks, and makes the library drop its simulation object
 * by one full cycle of instantiating and freeing.
 */
#include "fmu_host.h"

#include <gtest/gtest.h>

#include "sim_script.h"

fmi2Component FmuHost::instantiate(const InstantiateArgs& a) {
    return fmi2Instantiate(a.instanceName, a.fmuType, a.guid, a.resourceLocation, &callbacks, a.visible,
                           a.loggingOn);
}

void releaseSimulationObject() {
    // Failures scripted by the test before would make this instantiation fail too.
    simScript::reset();
    {
        FmuHost host;
        fmi2Component c = host.instantiate(InstantiateArgs().name("releaseSimulationObject"));
        if (!c) ADD_FAILURE() << "an instantiation to release the simulation object failed";
        fmi2FreeInstance(c);
    }
    simScript::reset();
}
