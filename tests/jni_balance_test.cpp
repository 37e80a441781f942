// What every exported call that reaches Java leaves behind in the VM, as the
// JNI recorder sees it: every local reference, frame and pinned buffer
// released, as many detaches as attaches (none on a thread the host
// attached), global references balanced over
// instantiation and release, and the number of lookups and strings each call
// makes today.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exported_calls.h"
#include "jni_recorder.h"
#include "run_fixture.h"
#include "sim_script.h"
#include "thread_runner.h"
#include "vm_output.h"

using ::testing::IsEmpty;
using namespace exportedCalls;

namespace {

enum class Thread { hostAttached, unknown };

// Java methods the library called during the tally.
int javaCalls(const jniRecorder::Tally& t) {
    using jniRecorder::Fn;
    return t.of(Fn::CallObjectMethod) + t.of(Fn::CallBooleanMethod) + t.of(Fn::CallVoidMethod) +
           t.of(Fn::CallStaticObjectMethod);
}

// Runs the case's call on a thread of the given kind and records it.
jniRecorder::Tally recordCase(const CallCase& k, Thread thread) {
    simScript::reset();
    RunHost run;
    Target target{run, reachStart(run, k.start)};
    k.script();
    jniRecorder::Tally tally;
    auto recorded = [&] { tally = jniRecorder::record([&] { k.call(target); }); };
    if (thread == Thread::unknown) {
        const ThreadRun r = runOnUnknownThread(recorded);
        EXPECT_TRUE(r.detachedAfter);
    } else {
        EXPECT_TRUE(runOnHostAttachedThread(recorded).attachedAfter);
    }
    if (k.start == Start::none && target.c) run.freeInstance(target.c);
    simScript::takeErr(); // what ExceptionDescribe printed for the throwing cases
    return tally;
}

} // namespace

TEST(JniBalance, EveryCallReleasesWhatItAcquiredOnAThreadTheHostAttached) {
    for (const CallCase& k : callCases) {
        SCOPED_TRACE(k.what);
        const std::size_t from = vmOutput::mark();
        const jniRecorder::Tally t = recordCase(k, Thread::hostAttached);
        EXPECT_TRUE(t.balanced()) << t.report();
        EXPECT_EQ(t.attaches, 0) << t.report();
        EXPECT_EQ(t.detaches, 0) << t.report();
        EXPECT_GT(javaCalls(t), 0) << "the call reached no Java method: " << t.report();
        EXPECT_THAT(vmOutput::jniWarningsSince(from), IsEmpty());
    }
}

TEST(JniBalance, EveryCallReleasesWhatItAcquiredOnAThreadTheVmDidNotKnow) {
    for (const CallCase& k : callCases) {
        SCOPED_TRACE(k.what);
        const std::size_t from = vmOutput::mark();
        const jniRecorder::Tally t = recordCase(k, Thread::unknown);
        EXPECT_TRUE(t.balanced()) << t.report();
        // One acquisition per exported call, so one attachment.
        EXPECT_EQ(t.attaches, 1) << t.report();
        EXPECT_EQ(t.daemonAttaches, 0) << t.report();
        EXPECT_EQ(t.detaches, t.attaches) << t.report();
        EXPECT_GT(javaCalls(t), 0) << "the call reached no Java method: " << t.report();
        EXPECT_THAT(vmOutput::jniWarningsSince(from), IsEmpty());
    }
}

// Besides what it makes once for the process (the simulation class the
// method IDs belong to, the property keys), the library holds the simulation
// object's global reference, which a connection replaces and the release of
// the last live instance deletes, and the Java string of each live
// instance's name, deleted when the instance is freed.
TEST(JniBalance, GlobalReferencesBalanceOverInstantiationAndRelease) {
    releaseSimulationObject();
    const int before = jniRecorder::liveGlobalRefs();
    for (int instances : {1, 3}) {
        SCOPED_TRACE(std::to_string(instances) + " instances");
        RunHost run;
        std::vector<fmi2Component> live;
        for (int i = 0; i < instances; ++i) {
            const std::string name = "g" + std::to_string(i);
            live.push_back(run.initialized(InstantiateArgs().name(name.c_str())));
            EXPECT_EQ(jniRecorder::liveGlobalRefs(), before + 1 + static_cast<int>(live.size()));
        }
        for (std::size_t freed = 0; freed < live.size(); ++freed) {
            EXPECT_EQ(jniRecorder::liveGlobalRefs(), before + 1 + static_cast<int>(live.size() - freed));
            run.freeInstance(live[freed]);
        }
        EXPECT_EQ(jniRecorder::liveGlobalRefs(), before);
    }
}

TEST(JniBalance, FailedConnectionsHoldNoMoreThanOneGlobalReference) {
    releaseSimulationObject();
    const int before = jniRecorder::liveGlobalRefs();
    FmuHost host;
    simScript::setAnswer("doInstantiate", false);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(host.instantiate(), nullptr);
        EXPECT_EQ(jniRecorder::liveGlobalRefs(), before + 1);
    }
    simScript::setAnswer("doInstantiate", true);
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(jniRecorder::liveGlobalRefs(), before + 2) << "the simulation object and the instance's name";
    fmi2FreeInstance(c);
    EXPECT_EQ(jniRecorder::liveGlobalRefs(), before);
}

TEST(JniBalance, AnUnknownThreadPerCallAttachesAsOftenAsItDetaches) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    int attaches = 0;
    int detaches = 0;
    for (int i = 0; i < 10; ++i) {
        runOnUnknownThread([&] {
            const jniRecorder::Tally t = jniRecorder::record([&] {
                const fmi2ValueReference vr[] = {4};
                const fmi2Real v[] = {1.0 * i};
                fmi2SetReal(c, vr, 1, v);
                fmi2DoStep(c, 0.1 * i, 0.1, fmi2True);
            });
            attaches += t.attaches;
            detaches += t.detaches;
        });
    }
    EXPECT_EQ(attaches, 20);
    EXPECT_EQ(detaches, 20);
}

// ---- the counts per exported call ---------------------------------------------------

// The lookups and strings each exported call makes, on the main thread with
// the default answers. The method IDs, the property keys' Java strings and
// the class they belong to are made at their first use in the process and
// kept; a thread with no Java frames (every thread here) finds the class
// FindClass answered once, without asking again. The instance name's Java string is made once, at instantiation; the
// resource location is the only other text made into a Java string. Counts
// are read with GetStringRegion. Every exported call holds one acquisition,
// so a thread the VM does not know is attached once. A change of these
// numbers must update this table on purpose, in the same change.
struct CountCase {
    const char* what;
    Start start;
    void (*call)(Target&);
    const char* counts; // FindClass, Get(Static)MethodID, NewStringUTF, GetStringUTFChars, GetStringRegion
    int attaches;
};

std::string countsOf(const jniRecorder::Tally& t) {
    using jniRecorder::Fn;
    return "FindClass=" + std::to_string(t.of(Fn::FindClass)) +
           " MethodID=" + std::to_string(t.of(Fn::GetMethodID) + t.of(Fn::GetStaticMethodID)) +
           " NewStringUTF=" + std::to_string(t.of(Fn::NewStringUTF)) +
           " GetStringUTFChars=" + std::to_string(t.of(Fn::GetStringUTFChars)) +
           " GetStringRegion=" + std::to_string(t.of(Fn::GetStringRegion));
}

TEST(JniCounts, LookupsAndStringsPerExportedCall) {
    // clang-format off
    const CountCase cases[] = {
        {"fmi2Instantiate",            Start::none,         instantiate,     "FindClass=0 MethodID=0 NewStringUTF=2 GetStringUTFChars=0 GetStringRegion=1", 1},
        {"fmi2SetupExperiment",        Start::instantiated, setupExperiment, "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=0", 1},
        {"fmi2ExitInitializationMode", Start::initializing, exitInit,        "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=1", 1},
        {"fmi2SetReal, one value",     Start::initializing, setOneReal,      "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=1", 1},
        {"fmi2GetReal, refreshing",    Start::initializing, getReals,        "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=2", 1},
        {"fmi2GetReal, clean",         Start::initialized,  getReals,        "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=1", 1},
        {"fmi2DoStep",                 Start::initialized,  doStep,          "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=2", 1},
        {"fmi2Terminate",              Start::initialized,  terminate,       "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=0", 1},
        {"fmi2FreeInstance",           Start::initialized,  freeInstance,    "FindClass=0 MethodID=0 NewStringUTF=0 GetStringUTFChars=0 GetStringRegion=0", 1},
    };
    // clang-format on
    // A first round makes what is made once per process (in a suite run
    // earlier tests have made it already).
    for (const CountCase& k : cases) {
        simScript::reset();
        RunHost run;
        Target target{run, reachStart(run, k.start)};
        k.call(target);
        if (k.start == Start::none && target.c) run.freeInstance(target.c);
    }
    for (const CountCase& k : cases) {
        simScript::reset();
        RunHost run;
        Target target{run, reachStart(run, k.start)};
        const jniRecorder::Tally t = jniRecorder::record([&] { k.call(target); });
        EXPECT_EQ(countsOf(t), k.counts) << k.what;
        if (k.start == Start::none && target.c) run.freeInstance(target.c);

        simScript::reset();
        Target unknown{run, reachStart(run, k.start)};
        jniRecorder::Tally onUnknown;
        runOnUnknownThread([&] { onUnknown = jniRecorder::record([&] { k.call(unknown); }); });
        EXPECT_EQ(onUnknown.attaches, k.attaches) << k.what;
        EXPECT_EQ(countsOf(onUnknown), k.counts) << k.what << " on a thread the VM did not know";
        if (k.start == Start::none && unknown.c) run.freeInstance(unknown.c);
    }
}

// Each method is looked up once per process: a thousand cycles on fresh
// instances and threads look nothing up once every method has been used.
TEST(JniCounts, NoMethodIsLookedUpAgainWhileTheClassStaysTheSame) {
    RunHost run;
    fmi2Component warm = run.initialized();
    ASSERT_NE(warm, nullptr);
    run.freeInstance(warm);
    for (const bool unknownThread : {false, true}) {
        SCOPED_TRACE(unknownThread ? "thread the VM did not know" : "main thread");
        jniRecorder::Tally t;
        const auto cycles = [&] {
            t = jniRecorder::record([&] {
                fmi2Component c = run.initialized(InstantiateArgs().name("again"));
                for (int i = 0; i < 1000; ++i) {
                    const fmi2ValueReference vr[] = {4};
                    const fmi2Real v[] = {1.0 * i};
                    fmi2SetReal(c, vr, 1, v);
                    fmi2DoStep(c, 0.1 * i, 0.1, fmi2True);
                }
                run.freeInstance(c);
            });
        };
        if (unknownThread) {
            runOnUnknownThread(cycles);
        } else {
            cycles();
        }
        EXPECT_EQ(t.of(jniRecorder::Fn::GetMethodID) + t.of(jniRecorder::Fn::GetStaticMethodID), 0) << t.report();
        EXPECT_EQ(t.of(jniRecorder::Fn::NewStringUTF), 2) << "the name and the resource location: " << t.report();
        EXPECT_TRUE(t.balanced()) << t.report();
    }
}
