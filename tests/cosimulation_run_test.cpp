// A whole co-simulation run through the exported functions, as a host makes
// it: instantiate, set up, initialize with an input set and the outputs read,
// one hundred steps feeding an input and reading the outputs, terminate and
// free. The Java side must see exactly the calls of a typical run, and the
// host's memory must come back in full.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "sim_script.h"
#include "thread_runner.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using simScript::javaBool;
using simScript::JavaCall;
using simScript::javaInt;
using simScript::javaReal;
using simScript::javaReals;
using simScript::javaText;

namespace {

// Both the script of outputs and the expected calls are built from this count, so the run and its
// expectations change together. The one figure that stands on its own is the number of leading
// calls compared first, which needs at least 3 steps.
constexpr int steps = 100;
constexpr double stepSize = 0.1;
// Five reals: outputs at 0 and 1, their copies at 2 and 3, the input at 4.
constexpr fmi2ValueReference inputRef = 4;
const fmi2ValueReference outputRefs[] = {0, 1};

// Each step gets an input of its own, so a value passed on late or twice shows up in the call
// texts. Initialization uses k = -1, which gives 0.49, just below the 0.5 of step 0.
double inputAt(int k) { return 0.5 + 0.01 * k; }
// Multiplied out rather than added up, so the time the host passes and the time expected later
// come from the same expression and can be compared exactly.
double timeAt(int k) { return k * stepSize; }
// Step 0 gives 1.0 and -0.5, step 1 gives 2.0 and -1.0. All are multiples of one half, which a
// double holds exactly, so the reads are compared without a tolerance.
std::vector<double> outputsAfter(int k) { return {1.0 + k, -0.5 * (k + 1)}; }
// The first value differs from each step's first output, so outputs left over from initialization
// cannot pass for those of a step. The second value alone would not tell, since step 0 also gives
// -0.5.
const std::vector<double> initialOutputs{0.25, -0.5};

// Builds the expected text with the same describe function the script offers for its own calls.
// Target and thread are left unset here and are checked separately on the recorded calls.
std::string call(const std::string& method, const std::vector<simScript::JavaValue>& args = {}) {
    JavaCall c;
    c.method = method;
    c.args = args;
    return simScript::describe(c);
}
std::string countCall(const char* key) { return call("getProp", {javaText("inst"), javaText(key)}); }

// The calls of a typical run, in order.
std::vector<std::string> typicalRun() {
    // This opening part has 11 entries: four for instantiation, one for the set-up, two for the
    // set, three for the read and one for leaving initialization mode.
    std::vector<std::string> expected = {
        // fmi2Instantiate
        call("create"), call("doInitConnection"),
        call("doInstantiate", {javaText("inst"), javaText(defaultResources)}), countCall("number_of_reals"),
        // fmi2SetupExperiment; fmi2EnterInitializationMode makes none
        call("doSetupExperiment", {javaText("inst"), javaReal(0.0), javaBool(true), javaReal(10.0)}),
        // fmi2SetReal
        countCall("number_of_reals"), call("setReal", {javaText("inst"), javaInt(4), javaReal(inputAt(-1))}),
        // fmi2GetReal in initialization mode: the outputs are fetched
        call("getData", {javaText("inst")}), countCall("number_of_outputs"), countCall("number_of_reals"),
        // fmi2ExitInitializationMode: nothing was set since the read
        call("doInitializeModel", {javaText("inst")}),
    };
    // Each step adds eight calls, so the whole list has 11 + 100 * 8 + 2 = 813 entries.
    for (int k = 0; k < steps; ++k) {
        const std::vector<std::string> step = {
            countCall("number_of_reals"),
            call("setReal", {javaText("inst"), javaInt(4), javaReal(inputAt(k))}),
            countCall("number_of_inputs"),
            countCall("number_of_outputs"),
            call("doStepModel", {javaText("inst"), javaReal(timeAt(k)), javaReal(stepSize), javaReals({inputAt(k)})}),
            call("getData", {javaText("inst")}),
            // fmi2GetReal: the copy block is refreshed from the cache
            countCall("number_of_outputs"),
            countCall("number_of_reals"),
        };
        expected.insert(expected.end(), step.begin(), step.end());
    }
    expected.push_back(call("doTerminate", {javaText("inst")}));
    expected.push_back(call("doFreeInstance", {javaText("inst")}));
    return expected;
}

// What the host saw of the run.
struct HostView {
    // A failed call leaves its name here and the run goes on. The list is judged after the run, on
    // the test's own thread.
    std::vector<std::string> failures;
    std::vector<double> initialRead;
    std::vector<std::vector<double>> stepReads;
    // No step of the run starts at a negative time, so a status call that never wrote the value
    // cannot pass.
    fmi2Real lastSuccessfulTime = -1.0;
    void check(bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    }
};

// Makes the calls of a host in order and records what came back, without judging it. It runs on
// whichever thread calls it, and the outputs must have been scripted beforehand.
HostView runAsAHost(FmuHost& host) {
    HostView view;
    fmi2Component c = host.instantiate();
    view.check(c != nullptr, "fmi2Instantiate");
    // Without a component no further call makes sense. The empty list of step reads then stops the
    // later checks before they index into it.
    if (!c) return view;
    view.check(fmi2SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, 10.0) == fmi2OK, "fmi2SetupExperiment");
    view.check(fmi2EnterInitializationMode(c) == fmi2OK, "fmi2EnterInitializationMode");
    const fmi2Real initialInput = inputAt(-1);
    view.check(fmi2SetReal(c, &inputRef, 1, &initialInput) == fmi2OK, "fmi2SetReal in initialization mode");
    // One buffer serves each read, so its two values are copied into the view before the next call
    // overwrites them.
    fmi2Real out[2] = {};
    view.check(fmi2GetReal(c, outputRefs, 2, out) == fmi2OK, "fmi2GetReal in initialization mode");
    view.initialRead.assign(out, out + 2);
    view.check(fmi2ExitInitializationMode(c) == fmi2OK, "fmi2ExitInitializationMode");
    // The order within a step matters: the input must be set before the step that uses it, and the
    // outputs are read after the step that produces them.
    for (int k = 0; k < steps; ++k) {
        const fmi2Real input = inputAt(k);
        const std::string at = " at step " + std::to_string(k);
        view.check(fmi2SetReal(c, &inputRef, 1, &input) == fmi2OK, "fmi2SetReal" + at);
        view.check(fmi2DoStep(c, timeAt(k), stepSize, fmi2True) == fmi2OK, "fmi2DoStep" + at);
        view.check(fmi2GetReal(c, outputRefs, 2, out) == fmi2OK, "fmi2GetReal" + at);
        view.stepReads.emplace_back(out, out + 2);
    }
    // Asked before the component is freed, since the handle must not be used afterwards.
    view.check(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &view.lastSuccessfulTime) == fmi2OK,
               "fmi2GetRealStatus");
    view.check(fmi2Terminate(c) == fmi2OK, "fmi2Terminate");
    fmi2FreeInstance(c);
    return view;
}

// Queues 101 answers, one for each getData call of the run: the read in initialization mode takes
// the first and each step takes one. It must run before the host does, and an extra or missing
// fetch would shift the later outputs.
void scriptOutputs() {
    simScript::queueData(initialOutputs);
    for (int k = 0; k < steps; ++k) simScript::queueData(outputsAfter(k));
}

void expectARunAsTypical(const HostView& view, FmuHost& host) {
    EXPECT_THAT(view.failures, IsEmpty());
    EXPECT_EQ(view.initialRead, initialOutputs);
    // Stops here when reads are missing, because the loop below indexes one entry per step.
    ASSERT_EQ(view.stepReads.size(), static_cast<size_t>(steps));
    for (int k = 0; k < steps; ++k) EXPECT_EQ(view.stepReads[k], outputsAfter(k)) << "outputs read after step " << k;
    // The time reported is the start of the last step, 99 * 0.1 or about 9.9, and not its end at
    // 10.
    EXPECT_EQ(view.lastSuccessfulTime, timeAt(steps - 1));

    const std::vector<std::string> calls = simScript::callTexts();
    const std::vector<std::string> expected = typicalRun();
    // The first steps call by call, so that a fault shows where it begins.
    const size_t head = 11 + 3 * 8;
    // The range below ends at begin() + 35, which would lie past the end of a shorter list.
    ASSERT_GE(calls.size(), head);
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + head),
                ElementsAreArray(expected.begin(), expected.begin() + head));
    EXPECT_EQ(calls, expected);

    std::map<std::string, int> counts;
    for (const std::string& method : simScript::methods()) ++counts[method];
    // The getProp count is 1 from instantiation, 1 from the first set, 2 from the first read and 5
    // from each step, 504 in all. The counts add up to the same 813 calls as the list.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"create", 1},
                                                  {"doInitConnection", 1},
                                                  {"doInstantiate", 1},
                                                  {"doSetupExperiment", 1},
                                                  {"doInitializeModel", 1},
                                                  {"getProp", 1 + 1 + 2 + steps * 5},
                                                  {"setReal", 1 + steps},
                                                  {"getData", 1 + steps},
                                                  {"doStepModel", steps},
                                                  {"doTerminate", 1},
                                                  {"doFreeInstance", 1}}));

    // One simulation object served the run and was released at its end.
    const std::vector<JavaCall> made = simScript::calls();
    for (const JavaCall& c : made) {
        if (c.method != "create") {
            // Entry 1 is doInitConnection, the first call after create, so its target stands for
            // the object that all the others must share. The index is valid because at least 35
            // calls were asserted above.
            EXPECT_EQ(c.target, made[1].target) << c.method;
        }
    }
    EXPECT_EQ(simScript::createdSimObjects(), 1);
    EXPECT_EQ(simScript::liveSimObjects(), 0);

    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
    EXPECT_EQ(host.allocator.requests().size(), 8u) << "the record and its seven blocks, nothing more";
    EXPECT_EQ(host.allocator.releases(), 8u);
    EXPECT_THAT(host.logger.lines(), IsEmpty()) << "a run without faults logs nothing with logging off";
}

} // namespace

TEST(CoSimulationRun, HundredStepsOnTheHostsMainThread) {
    FmuHost host;
    scriptOutputs();
    const HostView view = runAsAHost(host);
    expectARunAsTypical(view, host);
    for (const JavaCall& c : simScript::calls()) EXPECT_EQ(c.threadName, "main") << c.method;
}

TEST(CoSimulationRun, HundredStepsOnAThreadTheVmDoesNotKnow) {
    FmuHost host;
    scriptOutputs();
    HostView view;
    // The view is captured by reference and filled on the other thread. It is read here after the
    // helper has returned.
    const ThreadRun thread = runOnUnknownThread([&] { view = runAsAHost(host); });
    EXPECT_TRUE(thread.unknownBefore);
    EXPECT_TRUE(thread.detachedAfter);
    expectARunAsTypical(view, host);
    for (const JavaCall& c : simScript::calls()) EXPECT_NE(c.threadName, "main") << c.method;
}

TEST(CoSimulationRun, TracesOfARunWithLoggingOn) {
    // The same run with every category on: each exported call traces, and
    // still nothing is logged as a warning or an error.
    FmuHost host;
    scriptOutputs();
    fmi2Component c = host.instantiate(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    for (int k = 0; k < 3; ++k) {
        const fmi2Real input = inputAt(k);
        ASSERT_EQ(fmi2SetReal(c, &inputRef, 1, &input), fmi2OK);
        ASSERT_EQ(fmi2DoStep(c, timeAt(k), stepSize, fmi2True), fmi2OK);
    }
    ASSERT_EQ(fmi2Terminate(c), fmi2OK);
    fmi2FreeInstance(c);
    std::vector<std::string> doStepTraces;
    for (const LogRecord& r : host.logger.records()) {
        EXPECT_EQ(r.status, fmi2OK) << r.line();
        EXPECT_EQ(r.category, "logFmiCall") << r.line();
        // A reverse search that starts at position 0 can match nowhere but at the beginning, so
        // this is a prefix test.
        if (r.text.rfind("fmi2DoStep", 0) == 0) doStepTraces.push_back(r.text);
    }
    EXPECT_THAT(doStepTraces,
                ElementsAre("fmi2DoStep: currentCommunicationPoint = 0, communicationStepSize = 0.1, "
                            "noSetFMUStatePriorToCurrentPoint = fmi2True",
                            "fmi2DoStep: currentCommunicationPoint = 0.1, communicationStepSize = 0.1, "
                            "noSetFMUStatePriorToCurrentPoint = fmi2True",
                            "fmi2DoStep: currentCommunicationPoint = 0.2, communicationStepSize = 0.1, "
                            "noSetFMUStatePriorToCurrentPoint = fmi2True"));
    const std::vector<std::string> texts = host.logger.texts();
    // Calling back() on an empty vector is undefined, hence the assertion first.
    ASSERT_FALSE(texts.empty());
    // The call that frees the instance still traces itself. The records belong to the host's
    // logger and stay readable after the component is gone.
    EXPECT_EQ(texts.back(), "fmi2FreeInstance");
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
}
