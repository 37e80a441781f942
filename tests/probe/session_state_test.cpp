// What an exported call leaves in the calling thread's JVM session: no
// open acquisition, no JNIEnv (it may belong to a thread detached since), no
// class or simulation-object reference (local references die with the call),
// on every path of every exported call that reaches Java and on every kind
// of thread. Read through the test copy of the library, which exports the
// session probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exported_calls.h"
#include "session_probe.h"
#include "thread_runner.h"

using namespace exportedCalls;

namespace {

std::string describe(const BvfmuSessionProbe& p) {
    return "depth=" + std::to_string(p.depth) + " env=" + std::to_string(p.holdsEnv) +
           " class=" + std::to_string(p.holdsClass) + " simObject=" + std::to_string(p.holdsSimObject) +
           " attachedHere=" + std::to_string(p.attachedHere);
}

bool empty(const BvfmuSessionProbe& p) {
    return p.depth == 0 && !p.holdsEnv && !p.holdsClass && !p.holdsSimObject && !p.attachedHere;
}

BvfmuSessionProbe probe() {
    BvfmuSessionProbe p{};
    bvfmuProbeSession(&p);
    return p;
}

enum class Thread { main, hostAttached, unknown };
const char* nameOf(Thread t) {
    switch (t) {
    case Thread::main: return "main thread";
    case Thread::hostAttached: return "thread the host attached";
    case Thread::unknown: return "thread the VM did not know";
    }
    return "";
}

// A logger that reads the session while the library is in the middle of a
// call, so that the probe is seen to report an open acquisition.
BvfmuSessionProbe seenWhileLogging{};
void probingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {
    seenWhileLogging = probe();
}

} // namespace

TEST(SessionState, IsEmptyAfterEveryExportedCall) {
    for (Thread thread : {Thread::main, Thread::hostAttached, Thread::unknown}) {
        for (const CallCase& k : callCases) {
            SCOPED_TRACE(std::string(k.what) + " on the " + nameOf(thread));
            simScript::reset();
            RunHost run;
            Target target{run, reachStart(run, k.start)};
            k.script();
            BvfmuSessionProbe after{};
            const auto call = [&] {
                k.call(target);
                after = probe();
            };
            if (thread == Thread::main) call();
            if (thread == Thread::hostAttached) runOnHostAttachedThread(call);
            if (thread == Thread::unknown) runOnUnknownThread(call);
            EXPECT_TRUE(empty(after)) << describe(after);
            if (k.start == Start::none && target.c) run.freeInstance(target.c);
            simScript::takeErr();
        }
    }
}

// The probe reads the live session: inside fmi2SetReal, which logs while it
// holds its acquisition, it reports one open acquisition and its JNIEnv.
TEST(SessionState, TheProbeSeesTheAcquisitionOfACallInProgress) {
    RunHost run;
    const fmi2CallbackFunctions callbacks{probingLogger, run.host.callbacks.allocateMemory,
                                          run.host.callbacks.freeMemory, nullptr, run.host.environment()};
    run.callbacks = &callbacks;
    fmi2Component c = run.initialized(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    runOnUnknownThread([&] {
        seenWhileLogging = BvfmuSessionProbe{};
        const fmi2ValueReference vr[] = {4};
        const fmi2Real v[] = {1.5};
        EXPECT_EQ(fmi2SetReal(c, vr, 1, v), fmi2OK);
    });
    EXPECT_EQ(seenWhileLogging.depth, 1) << describe(seenWhileLogging);
    EXPECT_TRUE(seenWhileLogging.holdsEnv) << describe(seenWhileLogging);
    EXPECT_TRUE(seenWhileLogging.attachedHere) << describe(seenWhileLogging);
}
