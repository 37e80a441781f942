// The simulation object that a connection replaces while another thread is
// in the middle of a call on it: that thread goes on calling the reference
// it read, and the replaced reference is deleted when its call ends, not
// before and not later.
#include <gtest/gtest.h>

#include <functional>

#include "fmu_host.h"
#include "jni_recorder.h"
#include "sim_script.h"
#include "thread_runner.h"

namespace {

// Runs its call back once, at the first message of the library.
std::function<void()> onFirstMessage;

void callingBackLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {
    std::function<void()> callBack;
    callBack.swap(onFirstMessage);
    if (callBack) callBack();
}

} // namespace

TEST(SimObject, AReplacedObjectLivesUntilTheCallThatReadItEnds) {
    releaseSimulationObject();
    const int before = jniRecorder::liveGlobalRefs();
    FmuHost host;
    fmi2Component held = host.instantiate(InstantiateArgs().name("held"));
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(jniRecorder::liveGlobalRefs(), before + 2) << "the object and the instance's name";

    // The outer connection goes on with the object held (create answers
    // null), so its call reads the held object; doInstantiate fails, and its
    // report reaches the logger while the call still runs.
    simScript::setCreateReturnsNull(true);
    simScript::setAnswer("doInstantiate", false);
    int duringCall = -1;
    onFirstMessage = [&] {
        simScript::setCreateReturnsNull(false);
        simScript::setAnswer("doInstantiate", true);
        // Another thread's connection replaces the object meanwhile.
        runOnHostAttachedThread([&] {
            FmuHost other;
            fmi2Component inner = other.instantiate(InstantiateArgs().name("inner"));
            EXPECT_NE(inner, nullptr);
            if (inner) fmi2FreeInstance(inner);
        });
        duringCall = jniRecorder::liveGlobalRefs();
    };
    const fmi2CallbackFunctions callbacks{callingBackLogger, host.callbacks.allocateMemory,
                                          host.callbacks.freeMemory, nullptr, nullptr};
    EXPECT_EQ(fmi2Instantiate("outer", fmi2CoSimulation, expectedGuid, defaultResources, &callbacks, fmi2False,
                              fmi2False),
              nullptr);
    EXPECT_EQ(duringCall, before + 3) << "the replaced object, still read, the new one and the held name";
    EXPECT_EQ(jniRecorder::liveGlobalRefs(), before + 2) << "the replaced object deleted when the call ended";
    fmi2FreeInstance(held);
    EXPECT_EQ(jniRecorder::liveGlobalRefs(), before);
}
