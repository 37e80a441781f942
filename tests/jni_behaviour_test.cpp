// How the library meets the VM's rules where a host or the Java side makes it
// hard: an exception the host left pending, an acquisition nested inside
// another (a host logger that calls back into the library), doFreeInstance
// throwing on the last instance, the kind of thread the library attaches, and
// the reason a failed connection reports after another one failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "exported_calls.h"
#include "jni_recorder.h"
#include "run_fixture.h"
#include "sim_script.h"
#include "test_host.h"
#include "thread_runner.h"
#include "vm_output.h"

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace exportedCalls;

namespace {

// The Java calls that the case's call makes, as texts, when fn runs it on a
// thread the host attached.
std::vector<std::string> javaCallsOf(const CallCase& k, const std::function<void(JNIEnv*)>& beforeCall,
                                     jniRecorder::Tally& tally) {
    simScript::reset();
    RunHost run;
    Target target{run, reachStart(run, k.start)};
    k.script();
    const std::size_t from = runFixture::callMark();
    EXPECT_TRUE(runOnHostAttachedThread([&] {
                    JNIEnv* env = testHost::env();
                    beforeCall(env);
                    tally = jniRecorder::record([&] { k.call(target); });
                }).attachedAfter);
    std::vector<std::string> texts = runFixture::callTextsSince(from);
    if (k.start == Start::none && target.c) run.freeInstance(target.c);
    return texts;
}

void leaveExceptionPending(JNIEnv* env) {
    jclass error = env->FindClass("java/lang/IllegalStateException");
    ASSERT_NE(error, nullptr);
    env->ThrowNew(error, "left pending by the host");
    env->DeleteLocalRef(error);
}

} // namespace

// The library makes no JNI call while the host's exception is pending: it
// describes and clears it first, and then makes the same Java calls as on a
// thread with nothing pending.
TEST(HostExceptionPending, EveryCallMakesItsJavaCallsAndNoJniCallWithItPending) {
    for (const CallCase& k : callCases) {
        SCOPED_TRACE(k.what);
        jniRecorder::Tally clean;
        const std::vector<std::string> expected = javaCallsOf(k, [](JNIEnv*) {}, clean);
        simScript::takeErr();

        const std::size_t from = vmOutput::mark();
        jniRecorder::Tally pending;
        const std::vector<std::string> made = javaCallsOf(k, leaveExceptionPending, pending);
        EXPECT_EQ(made, expected);
        EXPECT_THAT(vmOutput::jniWarningsSince(from), IsEmpty());
        EXPECT_TRUE(pending.balanced()) << pending.report();
        EXPECT_THAT(simScript::takeErr(), HasSubstr("left pending by the host"));
    }
}

// ---- nested acquisitions -----------------------------------------------------

namespace {

// A logger that calls back into the library from within the call that logs.
std::function<void()> onLog;
bool logging = false;

void callingBackLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {
    if (logging || !onLog) return;
    logging = true;
    onLog();
    logging = false;
}

} // namespace

// fmi2SetReal holds one acquisition over its count query and its setReal
// calls and logs in between; a logger calling fmi2GetReal there nests an
// acquisition inside it. On a thread the VM did not know, the outer one
// attaches and detaches once, and its own Java calls work after the inner one
// ended.
TEST(NestedAcquisition, AttachesOnceAndTheOuterCallsWorkAfterTheInnerOne) {
    RunHost run;
    fmi2Component other = run.initialized(InstantiateArgs().name("other"));
    const fmi2CallbackFunctions callbacks{callingBackLogger, run.host.callbacks.allocateMemory,
                                          run.host.callbacks.freeMemory, nullptr, run.host.environment()};
    run.callbacks = &callbacks;
    fmi2Component c = run.initialized(InstantiateArgs().name("outer").logging(true));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(other, nullptr);

    int innerCalls = 0;
    onLog = [&] {
        const fmi2ValueReference vr[] = {0};
        fmi2Real v[1] = {};
        EXPECT_EQ(fmi2GetReal(other, vr, 1, v), fmi2OK);
        ++innerCalls;
    };
    const std::size_t from = runFixture::callMark();
    jniRecorder::Tally t;
    const ThreadRun thread = runOnUnknownThread([&] {
        t = jniRecorder::record([&] {
            const fmi2ValueReference vr[] = {4, 3};
            const fmi2Real v[] = {2.5, -1.0};
            EXPECT_EQ(fmi2SetReal(c, vr, 2, v), fmi2OK);
        });
    });
    onLog = nullptr;
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_GE(innerCalls, 2);
    EXPECT_EQ(t.attaches, 1) << t.report();
    EXPECT_EQ(t.detaches, 1) << t.report();
    EXPECT_TRUE(t.balanced()) << t.report();
    const std::vector<std::string> texts = runFixture::callTextsSince(from);
    EXPECT_THAT(texts, Contains("getProp(\"other\", \"number_of_reals\")"));
    EXPECT_THAT(texts, Contains("setReal(\"outer\", 4, 2.5)"));
    EXPECT_THAT(texts, Contains("setReal(\"outer\", 3, -1)"));
}

// ---- the simulation object ------------------------------------------------------

// The one global reference goes with the last instance even when
// doFreeInstance throws there; the next connection makes a new object.
TEST(FreeInstanceThrowing, OnTheLastInstanceStillDeletesTheGlobalReference) {
    for (int instances : {1, 2}) {
        SCOPED_TRACE(std::to_string(instances) + " instances");
        releaseSimulationObject();
        const int before = jniRecorder::liveGlobalRefs();
        FmuHost host;
        std::vector<fmi2Component> live;
        for (int i = 0; i < instances; ++i) {
            const std::string name = "f" + std::to_string(i);
            live.push_back(host.instantiate(InstantiateArgs().name(name.c_str())));
            ASSERT_NE(live.back(), nullptr);
        }
        const int created = simScript::createdSimObjects();
        simScript::throwFrom("doFreeInstance", "thrown on release");
        for (fmi2Component c : live) fmi2FreeInstance(c);
        EXPECT_THAT(simScript::takeErr(), HasSubstr("thrown on release"));
        EXPECT_EQ(jniRecorder::liveGlobalRefs(), before);
        EXPECT_EQ(simScript::liveSimObjects(), 0);

        simScript::stopThrowing("doFreeInstance");
        const std::size_t from = runFixture::callMark();
        fmi2Component next = host.instantiate();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(simScript::createdSimObjects(), created + 1);
        const std::vector<simScript::JavaCall> calls = runFixture::javaCallsSince(from);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().target, created + 1) << "the calls go to the new object";
        fmi2FreeInstance(next);
    }
}

// ---- attachment ------------------------------------------------------------------

// A thread the library attaches is a plain (non-daemon) Java thread, as
// AttachCurrentThread makes it: a daemon thread would not keep the VM from
// ending in the middle of the call.
TEST(Attachment, UnknownThreadsAreAttachedAsNonDaemonThreads) {
    for (const CallCase& k : callCases) {
        SCOPED_TRACE(k.what);
        simScript::reset();
        RunHost run;
        Target target{run, reachStart(run, k.start)};
        k.script();
        const std::size_t from = runFixture::callMark();
        jniRecorder::Tally t;
        runOnUnknownThread([&] { t = jniRecorder::record([&] { k.call(target); }); });
        const std::vector<simScript::JavaCall> calls = runFixture::javaCallsSince(from);
        EXPECT_THAT(calls, Not(IsEmpty()));
        EXPECT_THAT(calls, Each(Field(&simScript::JavaCall::threadDaemon, false)));
        EXPECT_EQ(t.daemonAttaches, 0) << t.report();
        if (k.start == Start::none && target.c) run.freeInstance(target.c);
        simScript::takeErr();
    }
}

// ---- failure reasons ----------------------------------------------------------------

namespace {

struct FailedConnection {
    const char* what;
    void (*script)();
    const char* reason; // the second line fmi2Instantiate logs
    // create answering null fails a connection only while the library holds
    // no simulation object, as after a connection that failed the same way.
    bool keepsNoObject = false;
};

// clang-format off
const FailedConnection failedConnections[] = {
    {"create answers null", [] { simScript::setCreateReturnsNull(true); }, "Cannot find Java classes", true},
    {"doInitConnection false", [] { simScript::setAnswer("doInitConnection", false); }, "Not connected"},
    {"doInitConnection throws", [] { simScript::throwFrom("doInitConnection", "x"); }, "Not connected"},
    {"doInstantiate false, reason given", [] {
         simScript::setAnswer("doInstantiate", false);
         simScript::setLastError("the Java side's own reason");
     }, "the Java side's own reason"},
    {"doInstantiate false, no reason", [] {
         simScript::setAnswer("doInstantiate", false);
         simScript::setLastError(std::nullopt);
     }, ""},
    {"doInstantiate throws, getLasterror throws", [] {
         simScript::throwFrom("doInstantiate", "x");
         simScript::throwFrom("getLasterror", "x");
     }, ""},
};
// clang-format on

} // namespace

TEST(FailedConnections, EachReportsItsOwnReasonAfterAnotherFailed) {
    for (const FailedConnection& first : failedConnections) {
        for (const FailedConnection& second : failedConnections) {
            if (second.keepsNoObject && !first.keepsNoObject) continue;
            SCOPED_TRACE(std::string(first.what) + ", then " + second.what);
            releaseSimulationObject();
            FmuHost host;
            simScript::setLastError("the first connection's reason");
            first.script();
            EXPECT_EQ(host.instantiate(), nullptr);
            simScript::reset();
            simScript::setLastError("the first connection's reason");
            second.script();
            host.logger.clear();
            EXPECT_EQ(host.instantiate(), nullptr);
            EXPECT_THAT(host.logger.lines(),
                        ElementsAre("fmi2Error error 'inst': fmi2Instantiate: Process error",
                                    std::string("fmi2Error error 'inst': ") + second.reason));
            simScript::takeErr();
        }
    }
}
