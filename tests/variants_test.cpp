// Instantiation against simulation classes that lack one method each, and a
// class path without the simulation class. Each suite runs in a process of
// its own, whose class path holds its variant (see support/test_host.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fmu_host.h"
#include "sim_script.h"
#include "thread_runner.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The first line logged by each failing instantiation here; the second line gives the reason and
// is what tells the cases apart.
const std::string processError = "fmi2Error error 'inst': fmi2Instantiate: Process error";

// Instantiates on the main thread and then on a thread the VM does not know,
// which must be detached again; both calls must fail with these lines.
void expectFailureOnEveryThread(const std::vector<std::string>& lines) {
    for (bool unknownThread : {false, true}) {
        // A fresh host for each pass, so its log and allocation list start empty. The script is
        // not reset in between, which is why the callers' lists of Java methods show the same
        // sequence twice.
        FmuHost host;
        fmi2Component c = nullptr;
        if (unknownThread) {
            const ThreadRun run = runOnUnknownThread([&] { c = host.instantiate(); });
            EXPECT_TRUE(run.detachedAfter);
        } else {
            c = host.instantiate();
        }
        EXPECT_EQ(c, nullptr) << (unknownThread ? "unknown thread" : "main thread");
        EXPECT_THAT(host.logger.lines(), ::testing::ElementsAreArray(lines))
            << (unknownThread ? "unknown thread" : "main thread");
        // The failure must come before any memory is requested from the host, so there is nothing
        // to give back.
        EXPECT_THAT(host.allocator.requests(), IsEmpty());
    }
}

} // namespace

TEST(WithoutClass, InstantiateFailsWithCannotFindJavaClasses) {
    expectFailureOnEveryThread({processError, "fmi2Error error 'inst': Cannot find Java classes"});
    // With no class to call into, neither pass may reach a Java method.
    EXPECT_THAT(simScript::methods(), IsEmpty());
}

// A class without its factory method gives the same message as no class at all, and again no Java
// call is recorded.
TEST(WithoutCreate, InstantiateFailsWithCannotFindJavaClasses) {
    expectFailureOnEveryThread({processError, "fmi2Error error 'inst': Cannot find Java classes"});
    EXPECT_THAT(simScript::methods(), IsEmpty());
}

TEST(WithoutDoInitConnection, InstantiateFailsWithNotConnected) {
    expectFailureOnEveryThread({processError, "fmi2Error error 'inst': Not connected"});
    // The object is created in both passes, but getLasterror is not called: this message does not
    // come from Java.
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "create"));
}

// The missing method is treated like a refused instantiation: the library still asks getLasterror
// and logs its answer as the reason.
TEST(WithoutDoInstantiate, InstantiateFailsWithTheJavaSidesText) {
    simScript::setLastError("no doInstantiate here");
    expectFailureOnEveryThread({processError, "fmi2Error error 'inst': no doInstantiate here"});
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection", "getLasterror", "create",
                                                  "doInitConnection", "getLasterror"));
}

TEST(WithoutGetLasterror, AFailedDoInstantiateGivesAnEmptyReason) {
    // Here doInstantiate exists and refuses, so the reason would be wanted, but the method that
    // supplies it is missing. The second line then ends after the colon, and the scripted text
    // must not appear.
    simScript::setAnswer("doInstantiate", false);
    simScript::setLastError("never asked for");
    expectFailureOnEveryThread({processError, "fmi2Error error 'inst': "});
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection", "doInstantiate", "create",
                                                  "doInitConnection", "doInstantiate"));
}

// The missing method may matter on failure alone; looking it up must not spoil an instantiation
// that succeeds.
TEST(WithoutGetLasterror, ASuccessfulInstantiationDoesNotNeedIt) {
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection", "doInstantiate", "getProp"));
    fmi2FreeInstance(c);
}

TEST(WithoutGetProp, InstantiateSucceedsWithNoReals) {
    for (bool unknownThread : {false, true}) {
        // Clears the recorded calls, so that each pass is compared with one sequence of three
        // methods, not with two in a row.
        simScript::reset();
        FmuHost host;
        fmi2Component c = nullptr;
        if (unknownThread) {
            EXPECT_TRUE(runOnUnknownThread([&] { c = host.instantiate(); }).detachedAfter);
        } else {
            c = host.instantiate();
        }
        ASSERT_NE(c, nullptr);
        const std::vector<AllocationRequest> requests = host.allocator.requests();
        // ASSERT, because requests[1] is read next and has to exist.
        ASSERT_EQ(requests.size(), 8u);
        // The array of reals is still requested, with zero elements, when no count can be read.
        EXPECT_EQ(requests[1].nobj, 0u);
        EXPECT_EQ(requests[1].size, sizeof(fmi2Real));
        // The missing getProp is not reported to the host in any way: the instance simply has no
        // reals.
        EXPECT_THAT(host.logger.lines(), IsEmpty());
        EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection", "doInstantiate"));
        fmi2FreeInstance(c);
    }
}
