// The library's use of the host's VM: which threads it attaches and detaches,
// what it does with Java exceptions and null answers, and that it leaves no
// local reference behind on a thread that stays attached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmu_host.h"
#include "sim_script.h"
#include "thread_runner.h"
#include "vm_output.h"

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Ne;

namespace {

const std::string processError = "fmi2Error error 'inst': fmi2Instantiate: Process error";

// A connection that fails at each of its steps, and one that succeeds.
struct ConnectionCase {
    const char* what;
    void (*script)();
    bool succeeds;
};

const ConnectionCase connectionCases[] = {
    {"succeeds", [] {}, true},
    {"create returns null", [] { simScript::setCreateReturnsNull(true); }, false},
    {"doInitConnection false", [] { simScript::setAnswer("doInitConnection", false); }, false},
    {"doInstantiate false", [] { simScript::setAnswer("doInstantiate", false); }, false},
    {"doInstantiate throws", [] { simScript::throwFrom("doInstantiate", "thrown"); }, false},
    {"getProp throws", [] { simScript::throwFrom("getProp", "thrown"); }, true},
};

} // namespace

TEST(Threads, AnUnknownThreadIsAttachedForTheCallAndDetachedBeforeItReturns) {
    for (const ConnectionCase& k : connectionCases) {
        releaseSimulationObject();
        k.script();
        FmuHost host;
        fmi2Component c = nullptr;
        const ThreadRun run = runOnUnknownThread([&] { c = host.instantiate(); });
        EXPECT_TRUE(run.unknownBefore) << k.what;
        EXPECT_TRUE(run.detachedAfter) << k.what;
        EXPECT_EQ(c != nullptr, k.succeeds) << k.what;
        const std::vector<simScript::JavaCall> calls = simScript::calls();
        EXPECT_THAT(calls, Not(IsEmpty())) << k.what;
        // Attached by the library: a Java thread of its own, neither the
        // host's main thread nor one the host named.
        EXPECT_THAT(calls, Each(Field(&simScript::JavaCall::threadName, Ne("main")))) << k.what;
        if (c) fmi2FreeInstance(c);
    }
}

TEST(Threads, AThreadTheHostAttachedStaysAttached) {
    for (const ConnectionCase& k : connectionCases) {
        releaseSimulationObject();
        k.script();
        FmuHost host;
        fmi2Component c = nullptr;
        const AttachedThreadRun run = runOnHostAttachedThread([&] { c = host.instantiate(); }, "host thread");
        EXPECT_TRUE(run.attachedAfter) << k.what;
        EXPECT_EQ(c != nullptr, k.succeeds) << k.what;
        EXPECT_THAT(simScript::calls(), Each(Field(&simScript::JavaCall::threadName, "host thread"))) << k.what;
        if (c) fmi2FreeInstance(c);
    }
}

TEST(Threads, TheMainThreadMakesTheCallsItself) {
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    EXPECT_THAT(simScript::calls(), Each(Field(&simScript::JavaCall::threadName, "main")));
    fmi2FreeInstance(c);
}

TEST(Threads, SuccessiveCallsOnUnknownThreadsEachDetach) {
    FmuHost host;
    std::vector<fmi2Component> instances;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "t" + std::to_string(i);
        fmi2Component c = nullptr;
        EXPECT_TRUE(runOnUnknownThread([&] { c = host.instantiate(InstantiateArgs().name(name.c_str())); })
                        .detachedAfter);
        EXPECT_NE(c, nullptr);
        instances.push_back(c);
    }
    for (fmi2Component c : instances) fmi2FreeInstance(c);
}

// ---- Java exceptions and null answers ----------------------------------------

// A pending exception is never carried into the next JNI call: the VM would
// report it, and the host's check after every test would fail it.
TEST(JavaExceptions, GetPropThrowingCountsAsNoRealsAndIsCleared) {
    simScript::throwFrom("getProp", "no such property");
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    const std::vector<AllocationRequest> requests = host.allocator.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1].nobj, 0u);
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    fmi2FreeInstance(c);
}

TEST(JavaExceptions, AreDescribedOnTheVmsErrorStream) {
    for (const char* method : {"create", "doInitConnection", "doInstantiate"}) {
        releaseSimulationObject();
        const std::string message = std::string("described ") + method;
        simScript::throwFrom(method, message);
        FmuHost host;
        EXPECT_EQ(host.instantiate(), nullptr) << method;
        EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: " + message)) << method;
    }
}

TEST(JavaExceptions, OnAnUnknownThreadAreClearedBeforeItIsDetached) {
    simScript::throwFrom("doInstantiate", "thrown on an unknown thread");
    simScript::setLastError("reason");
    FmuHost host;
    fmi2Component c = nullptr;
    EXPECT_TRUE(runOnUnknownThread([&] { c = host.instantiate(); }).detachedAfter);
    EXPECT_EQ(c, nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': reason"));
    EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: thrown on an unknown thread"));
}

TEST(NullAnswers, ANullTextReadsAsEmpty) {
    simScript::setProp("number_of_reals", std::nullopt);
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(host.allocator.requests().at(1).nobj, 0u);
    fmi2FreeInstance(c);

    simScript::setAnswer("doInstantiate", false);
    simScript::setLastError(std::nullopt);
    host.logger.clear();
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': "));
}

// ---- references ----------------------------------------------------------------

// On the main thread, which stays attached, a local reference lives until it
// is deleted. The VM warns once more than 32 are alive at a JNI call of the
// thread (the test host's own check shows it does), so a leak of even one
// reference per call shows up many times over.
TEST(LocalReferences, ManyInstantiationsOnTheMainThreadLeaveNoneBehind) {
    releaseSimulationObject();
    simScript::setRecording(false);
    const std::size_t from = vmOutput::mark();
    FmuHost host;
    // No simulation object yet: every connection fails at create.
    simScript::setCreateReturnsNull(true);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(host.instantiate(), nullptr);
    simScript::setCreateReturnsNull(false);
    for (int i = 0; i < 20000; ++i) {
        fmi2Component c = host.instantiate();
        ASSERT_NE(c, nullptr);
        fmi2FreeInstance(c);
    }
    simScript::setAnswer("doInstantiate", false);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(host.instantiate(), nullptr);
    simScript::setAnswer("doInstantiate", true);
    simScript::setAnswer("doInitConnection", false);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(vmOutput::jniWarningsSince(from), IsEmpty());
}

TEST(LocalReferences, ThrownExceptionsLeaveNoneBehind) {
    const std::size_t from = vmOutput::mark();
    FmuHost host;
    simScript::throwFrom("getProp", "getProp");
    for (int i = 0; i < 60; ++i) {
        fmi2Component c = host.instantiate();
        ASSERT_NE(c, nullptr);
        fmi2FreeInstance(c);
    }
    simScript::stopThrowing("getProp");
    simScript::throwFrom("doInstantiate", "doInstantiate");
    simScript::throwFrom("getLasterror", "getLasterror");
    for (int i = 0; i < 60; ++i) ASSERT_EQ(host.instantiate(), nullptr);
    simScript::takeErr();
    EXPECT_THAT(vmOutput::jniWarningsSince(from), IsEmpty());
}
