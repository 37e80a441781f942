// The Java calls and the log messages of whole runs in one timeline: which
// message comes before, between and after which Java call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "sim_script.h"

using ::testing::ElementsAreArray;

namespace {

// The logger of the timeline: before it records a message, it records every
// Java call that reached the test double since the previous entry.
struct Timeline {
    std::vector<std::string> entries;
    size_t javaCallsSeen = 0;

    // callTexts() answers the whole list each time, and javaCallsSeen marks how much of it is
    // already recorded. With 5 seen and 7 in the list, the calls at index 5 and 6 are appended.
    // This relies on the list only growing while a timeline is in use.
    void takeJavaCalls() {
        const std::vector<std::string> calls = simScript::callTexts();
        for (size_t i = javaCallsSeen; i < calls.size(); ++i) entries.push_back("java " + calls[i]);
        javaCallsSeen = calls.size();
    }
};

// The logger is a plain function and ignores its environment argument, so it finds its timeline
// through this pointer. Only one TimelineHost may therefore exist at a time.
Timeline* current = nullptr;

void timelineLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String category,
                    fmi2String message, ...) {
    // Java calls are collected before the message is added, which places them ahead of it. Without
    // this step they would appear only after later messages and the order under test would be
    // lost.
    current->takeJavaCalls();
    // A message longer than 511 characters is cut by vsnprintf, so an expected entry must stay
    // below that.
    char text[512];
    std::va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    current->entries.push_back(std::string("log ") + statusName(status) + " " + (category ? category : "<null>") +
                               ": " + text);
}

// Must outlive the component it creates: the library gets the address of callbacks, and the logger
// writes to timeline. Copying is disabled because current would still point into the first object.
struct TimelineHost {
    Timeline timeline;
    CountingAllocator allocator;
    fmi2CallbackFunctions callbacks{&timelineLogger, &CountingAllocator::allocate, &CountingAllocator::release,
                                    nullptr, nullptr};

    TimelineHost() { current = &timeline; }
    ~TimelineHost() { current = nullptr; }
    TimelineHost(const TimelineHost&) = delete;
    TimelineHost& operator=(const TimelineHost&) = delete;

    fmi2Component instantiate() {
        return fmi2Instantiate("inst", fmi2CoSimulation, expectedGuid, defaultResources, &callbacks, fmi2False,
                               fmi2True);
    }
    // Collects once more because Java calls made after the last message have no logger call to
    // record them; doFreeInstance at the end of a run is such a call.
    std::vector<std::string> entries() {
        timeline.takeJavaCalls();
        return timeline.entries;
    }
};

const std::string guidTrace = std::string("log fmi2OK logFmiCall: fmi2Instantiate: GUID=") + expectedGuid;
// The GUID trace stands last: instantiation logs it only after the Java side has been set up and
// asked for its number of reals.
const std::vector<std::string> instantiation = {
    "java create()", "java doInitConnection()",
    "java doInstantiate(\"inst\", \"file:///tmp/bvfmu-test/resources\")",
    "java getProp(\"inst\", \"number_of_reals\")", guidTrace};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(CallTimeline, ACoSimulationRunLogsEachTraceBeforeTheJavaCallsItAnnounces) {
    TimelineHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    // Reference 4 is the first input: the input block starts at 2 * nOut, which is 4 for two
    // outputs. The 1.5 stored there comes back as the [1.5] handed to doStepModel.
    const fmi2ValueReference input[] = {4};
    const fmi2ValueReference output[] = {0};
    const fmi2Real value[] = {1.5};
    fmi2Real read = 0.0;
    EXPECT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 2.0), fmi2OK);
    EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    EXPECT_EQ(fmi2SetReal(c, input, 1, value), fmi2OK);
    // In initialization mode a read fetches from Java, hence getData and the output count before
    // the bound query for number_of_reals.
    EXPECT_EQ(fmi2GetReal(c, output, 1, &read), fmi2OK);
    EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.5, fmi2True), fmi2OK);
    // No second getData is expected for this read: the successful step has already fetched the
    // outputs, so only the two count queries follow.
    EXPECT_EQ(fmi2GetReal(c, output, 1, &read), fmi2OK);
    EXPECT_EQ(fmi2Terminate(c), fmi2OK);
    fmi2FreeInstance(c);

    // The comparison is exact in content and order, so an additional, missing or moved Java call
    // or message fails the test.
    EXPECT_THAT(host.entries(),
                ElementsAreArray(joined(
                    instantiation,
                    {"log fmi2OK logFmiCall: fmi2SetupExperiment: toleranceDefined=0 tolerance=0",
                     "java doSetupExperiment(\"inst\", 0, true, 2)",
                     "log fmi2OK logFmiCall: fmi2EnterInitializationMode",
                     "log fmi2OK logFmiCall: fmi2SetReal: nvr = 1",
                     "java getProp(\"inst\", \"number_of_reals\")",
                     "log fmi2OK logFmiCall: fmi2SetReal: #r4# = 1.5",
                     "java setReal(\"inst\", 4, 1.5)",
                     "java getData(\"inst\")",
                     "java getProp(\"inst\", \"number_of_outputs\")",
                     "java getProp(\"inst\", \"number_of_reals\")",
                     "log fmi2OK logFmiCall: fmi2GetReal: #r0# = 1",
                     "log fmi2OK logFmiCall: fmi2ExitInitializationMode",
                     "java doInitializeModel(\"inst\")",
                     "log fmi2OK logFmiCall: fmi2DoStep: currentCommunicationPoint = 0, communicationStepSize = 0.5, "
                     "noSetFMUStatePriorToCurrentPoint = fmi2True",
                     "java getProp(\"inst\", \"number_of_inputs\")",
                     "java getProp(\"inst\", \"number_of_outputs\")",
                     "java doStepModel(\"inst\", 0, 0.5, [1.5])",
                     "java getData(\"inst\")",
                     "java getProp(\"inst\", \"number_of_outputs\")",
                     "java getProp(\"inst\", \"number_of_reals\")",
                     "log fmi2OK logFmiCall: fmi2GetReal: #r0# = 1",
                     "log fmi2OK logFmiCall: fmi2Terminate",
                     "java doTerminate(\"inst\")",
                     "log fmi2OK logFmiCall: fmi2FreeInstance",
                     "java doFreeInstance(\"inst\")"})));
    // Checked after fmi2FreeInstance, when the memory taken through the callbacks must have been
    // given back.
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
}

TEST(CallTimeline, AFailureIsLoggedAfterTheJavaSideWasAskedForItsReason) {
    TimelineHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    // The failing answers are set after instantiation, so that only the calls under test fail.
    simScript::setAnswer("doSetupExperiment", false);
    simScript::setAnswer("doStepModel", false);
    simScript::setLastError("reason");
    EXPECT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2Error);
    EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    // No value was read before this call, unlike in the run above, and here getData and the output
    // count follow doInitializeModel.
    EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    // The failed step fetches no outputs; getLasterror follows doStepModel directly and the
    // message comes after it. The input is [0] because none was set.
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.5, fmi2False), fmi2Error);
    // Frees the instance straight from the error state the failed step left; the trace and
    // doFreeInstance are still expected.
    fmi2FreeInstance(c);

    EXPECT_THAT(host.entries(),
                ElementsAreArray(joined(
                    instantiation,
                    {"log fmi2OK logFmiCall: fmi2SetupExperiment: toleranceDefined=0 tolerance=0",
                     "java doSetupExperiment(\"inst\", 0, false, 0)", "java getLasterror()",
                     "log fmi2Error logFmiCall: reason", "log fmi2OK logFmiCall: fmi2EnterInitializationMode",
                     "log fmi2OK logFmiCall: fmi2ExitInitializationMode", "java doInitializeModel(\"inst\")",
                     "java getData(\"inst\")", "java getProp(\"inst\", \"number_of_outputs\")",
                     "log fmi2OK logFmiCall: fmi2DoStep: currentCommunicationPoint = 0, communicationStepSize = 0.5, "
                     "noSetFMUStatePriorToCurrentPoint = fmi2False",
                     "java getProp(\"inst\", \"number_of_inputs\")", "java getProp(\"inst\", \"number_of_outputs\")",
                     "java doStepModel(\"inst\", 0, 0.5, [0])", "java getLasterror()",
                     "log fmi2Error logError: Error: reason", "log fmi2OK logFmiCall: fmi2FreeInstance",
                     "java doFreeInstance(\"inst\")"})));
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
}
