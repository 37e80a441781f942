// Experiment set-up and initialization mode: fmi2SetupExperiment,
// fmi2EnterInitializationMode and fmi2ExitInitializationMode, the Java calls
// they make, the traces and the Java-side failures they report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "c_host_calls.h"
#include "fmi/component_record.h"
#include "fmi2Functions.h"
#include "run_fixture.h"
#include "sim_script.h"
#include "thread_runner.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using runFixture::callMark;
using runFixture::callTextsSince;
using runFixture::Instance;
using runFixture::javaCallsSince;
using runFixture::traceLine;

namespace {

// Switches on the named categories and turns the others off. The list must not be empty, since no
// names means all categories. The assertion returns from this helper alone, so a failure is
// reported but the calling test runs on.
void enableCategories(Instance& inst, const std::vector<const char*>& names) {
    ASSERT_EQ(fmi2SetDebugLogging(inst.c, fmi2True, names.size(), names.data()), fmi2OK);
}

// Failures on the Java side are logged under logFmiCall, not logError. They carry the status
// fmi2Error and therefore reach the host with all categories off, as they are in most of the tests
// below.
std::string javaFailureLine(const std::string& text) { return "fmi2Error logFmiCall 'inst': " + text; }

} // namespace

TEST(Experiment, SetupHandsStartTimeStopFlagAndStopTimeToJavaAndNoTolerance) {
    struct Row {
        fmi2Boolean stopTimeDefined;
        const char* javaFlag;
    };
    // Any non-zero fmi2Boolean is true on the Java side.
    for (const Row& row : {Row{fmi2False, "false"}, Row{fmi2True, "true"}, Row{2, "true"}, Row{-1, "true"}}) {
        SCOPED_TRACE("stopTimeDefined = " + std::to_string(row.stopTimeDefined));
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        const size_t mark = callMark();
        EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2True, 1e-3, 0.5, row.stopTimeDefined, 8.0), fmi2OK);
        EXPECT_THAT(callTextsSince(mark),
                    ElementsAre(std::string("doSetupExperiment(\"inst\", 0.5, ") + row.javaFlag + ", 8)"));
        const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (std::vector<simScript::JavaValue>{simScript::javaText("inst"),
                                                                     simScript::javaReal(0.5),
                                                                     simScript::javaBool(row.stopTimeDefined != 0),
                                                                     simScript::javaReal(8.0)}));
        EXPECT_EQ(inst.state(), StateInstantiated);
        EXPECT_EQ(inst.record().time, 0.5);
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(Experiment, SetupMayBeRepeatedAndTimeHoldsTheLastStartTime) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 0.5, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 2.25, fmi2True, 3.0), fmi2OK);
    EXPECT_EQ(inst.record().time, 2.25);
    EXPECT_EQ(inst.state(), StateInstantiated);
    EXPECT_THAT(callTextsSince(mark), ElementsAre("doSetupExperiment(\"inst\", 0.5, false, 0)",
                                              "doSetupExperiment(\"inst\", 2.25, true, 3)"));
}

// A C host may pass any int as the fmuType: one that is neither model
// exchange nor co-simulation is kept as it came and leaves initialization
// as co-simulation does (UBSan checks that no such value is loaded as the enum).
TEST(Experiment, AnFmuTypeOutsideTheTwoLeavesInitializationAsCoSimulation) {
    for (const int type : {2, -1, 1000}) {
        SCOPED_TRACE("fmuType " + std::to_string(type));
        runFixture::scriptCounts(runFixture::Model());
        FmuHost host;
        const InstantiateArgs args;
        fmi2Component c = cHostInstantiate(args.instanceName, type, args.guid, args.resourceLocation,
                                           &host.callbacks, args.visible, args.loggingOn);
        ASSERT_NE(c, nullptr);
        const ComponentRecord& r = *static_cast<ComponentRecord*>(c);
        EXPECT_EQ(r.fmuType, type);
        EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
        EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
        EXPECT_EQ(runFixture::stateName(static_cast<StateMask>(r.state)), runFixture::stateName(StateStepComplete));
        EXPECT_EQ(r.newEventIteration, fmi2False);
        fmi2FreeInstance(c);
    }
}

TEST(Experiment, EnterMakesNoJavaCallAndExitEntersTheStateOfTheInstanceType) {
    struct Row {
        fmi2Type type;
        StateMask after;
        fmi2Boolean newEventIteration;
    };
    for (const Row& row : {Row{fmi2CoSimulation, StateStepComplete, fmi2False},
                           Row{fmi2ModelExchange, StateEventMode, fmi2True}}) {
        SCOPED_TRACE("fmuType " + std::to_string(static_cast<int>(row.type)));
        RunHost run;
        Instance inst = run.instance(runFixture::Model(), InstantiateArgs().type(row.type));
        ASSERT_TRUE(inst.ok());
        const size_t mark = callMark();
        EXPECT_EQ(fmi2EnterInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(inst.state(), StateInitializationMode);
        EXPECT_THAT(callTextsSince(mark), IsEmpty());

        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(runFixture::stateName(inst.state()), runFixture::stateName(row.after));
        EXPECT_EQ(inst.record().newEventIteration, row.newEventIteration);
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(Experiment, EachFunctionIsRefusedOutsideItsStatesAsAnIllegalCallSequence) {
    struct Row {
        const char* name;
        StateMask allowed;
        std::function<fmi2Status(fmi2Component)> call;
    };
    const std::vector<Row> rows = {
        {"fmi2SetupExperiment", 0x002,
         [](fmi2Component c) { return fmi2SetupExperiment(c, fmi2False, 0.0, 4.0, fmi2False, 0.0); }},
        {"fmi2EnterInitializationMode", 0x002, [](fmi2Component c) { return fmi2EnterInitializationMode(c); }},
        {"fmi2ExitInitializationMode", 0x004, [](fmi2Component c) { return fmi2ExitInitializationMode(c); }},
    };
    for (const Row& row : rows) {
        for (const runFixture::NamedState& s : runFixture::allStates()) {
            SCOPED_TRACE(std::string(row.name) + " in " + s.name);
            RunHost run;
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            inst.forceState(s.bit);
            const size_t mark = callMark();
            const fmi2Status status = row.call(inst.c);
            if (row.allowed & s.bit) {
                EXPECT_EQ(status, fmi2OK);
                EXPECT_THAT(inst.lines(), IsEmpty());
            } else {
                EXPECT_EQ(status, fmi2Error);
                EXPECT_THAT(inst.lines(), ElementsAre(runFixture::illegalCallLine(row.name)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
                EXPECT_THAT(callTextsSince(mark), IsEmpty());
                EXPECT_EQ(inst.record().time, 0.0) << "a refused set-up must not set the start time";
            }
        }
    }
}

TEST(Experiment, ARefusedCallSequenceFromRealCallsEndsInStateError) {
    // The transitions themselves put the instance where the next call is refused.
    struct Row {
        const char* name;
        std::function<void(Instance&)> before;
        std::function<fmi2Status(fmi2Component)> call;
    };
    const std::vector<Row> rows = {
        {"fmi2SetupExperiment", [](Instance& i) { i.enterInitializationMode(); },
         [](fmi2Component c) { return fmi2SetupExperiment(c, fmi2False, 0.0, 1.0, fmi2False, 0.0); }},
        {"fmi2EnterInitializationMode", [](Instance& i) { i.enterInitializationMode(); },
         [](fmi2Component c) { return fmi2EnterInitializationMode(c); }},
        {"fmi2ExitInitializationMode", [](Instance&) {},
         [](fmi2Component c) { return fmi2ExitInitializationMode(c); }},
        {"fmi2ExitInitializationMode", [](Instance& i) { i.leaveInitializationMode(); },
         [](fmi2Component c) { return fmi2ExitInitializationMode(c); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        row.before(inst);
        const size_t mark = callMark();
        EXPECT_EQ(row.call(inst.c), fmi2Error);
        EXPECT_THAT(inst.lines(), ElementsAre(runFixture::illegalCallLine(row.name)));
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
        EXPECT_THAT(callTextsSince(mark), IsEmpty());
    }
}

TEST(Experiment, ANullComponentIsRefusedWithNothingLoggedAndNoJavaCall) {
    FmuHost host;
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetupExperiment(nullptr, fmi2True, 1e-3, 0.0, fmi2True, 1.0), fmi2Error);
    EXPECT_EQ(fmi2EnterInitializationMode(nullptr), fmi2Error);
    EXPECT_EQ(fmi2ExitInitializationMode(nullptr), fmi2Error);
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    EXPECT_THAT(callTextsSince(mark), IsEmpty());
}

TEST(Experiment, TracesOfTheThreeCallsReadExactly) {
    RunHost run;
    Instance inst = run.instance(runFixture::Model(), InstantiateArgs().logging(true));
    ASSERT_TRUE(inst.ok());
    inst.clearLog();
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2True, 0.001, 0.0, fmi2True, 10.0), fmi2OK);
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2True, 1.5e-7, 0.0, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(fmi2EnterInitializationMode(inst.c), fmi2OK);
    EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
    EXPECT_THAT(inst.lines(), ElementsAre(traceLine("fmi2SetupExperiment: toleranceDefined=1 tolerance=0.001"),
                                          traceLine("fmi2SetupExperiment: toleranceDefined=0 tolerance=0"),
                                          traceLine("fmi2SetupExperiment: toleranceDefined=1 tolerance=1.5e-07"),
                                          traceLine("fmi2EnterInitializationMode"),
                                          traceLine("fmi2ExitInitializationMode")));
    for (const LogRecord& r : run.host.logger.records()) {
        EXPECT_EQ(r.environment, run.host.environment()) << r.line();
    }
}

TEST(Experiment, ASuccessfulSequenceLogsNothingUnlessCallTracesAreOn) {
    // Categories switched on before the sequence, and the lines it then logs.
    struct Row {
        std::vector<const char*> categories;
        bool traced;
    };
    const std::vector<Row> rows = {
        {{}, false}, {{"logError"}, false}, {{"logEvent"}, false}, {{"logFmiCall"}, true}, {{"logAll"}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.categories.empty() ? std::string("no category") : std::string(row.categories[0]));
        simScript::setData(std::vector<double>{1.5, 2.5});
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        if (!row.categories.empty()) enableCategories(inst, row.categories);
        inst.clearLog();

        const fmi2ValueReference inputs[] = {4, 5};
        const fmi2Real inputValues[] = {7.0, 0.25};
        const fmi2ValueReference outputs[] = {3};
        fmi2Real read[1] = {0.0};
        EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2True, 0.001, 0.0, fmi2True, 10.0), fmi2OK);
        EXPECT_EQ(fmi2EnterInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(fmi2SetReal(inst.c, inputs, 2, inputValues), fmi2OK);
        EXPECT_EQ(fmi2GetReal(inst.c, outputs, 1, read), fmi2OK);
        EXPECT_EQ(read[0], 2.5);
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);

        if (!row.traced) {
            EXPECT_THAT(inst.lines(), IsEmpty());
        } else {
            EXPECT_THAT(inst.lines(),
                        ElementsAre(traceLine("fmi2SetupExperiment: toleranceDefined=1 tolerance=0.001"),
                                    traceLine("fmi2EnterInitializationMode"), traceLine("fmi2SetReal: nvr = 2"),
                                    traceLine("fmi2SetReal: #r4# = 7"), traceLine("fmi2SetReal: #r5# = 0.25"),
                                    traceLine("fmi2GetReal: #r3# = 2.5"), traceLine("fmi2ExitInitializationMode")));
        }
    }
}

// getLasterror's text reaches the host as the whole message, as data: percent
// signs and what follows them are printed, never read as directives.
const std::vector<simScript::JavaText> failureTexts = {
    std::string("the model rejected the experiment"),
    std::string("100% wrong: %s %d %n %% %"),
    std::string(""),
    std::nullopt, // getLasterror answers null: an empty text
};

TEST(Experiment, SetupThatJavaRefusesLogsTheJavaTextVerbatimAndMayBeRetried) {
    for (const simScript::JavaText& text : failureTexts) {
        SCOPED_TRACE(text ? "\"" + *text + "\"" : std::string("null"));
        simScript::setLastError(text);
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        simScript::queueAnswer("doSetupExperiment", false);
        const size_t mark = callMark();
        EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 1.25, fmi2True, 5.0), fmi2Error);
        EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine(text.value_or(""))));
        EXPECT_THAT(callTextsSince(mark), ElementsAre("doSetupExperiment(\"inst\", 1.25, true, 5)", "getLasterror()"));
        EXPECT_EQ(inst.state(), StateInstantiated);
        EXPECT_EQ(inst.record().time, 1.25) << "the start time is set before the Java call and kept";

        inst.clearLog();
        EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 1.25, fmi2True, 5.0), fmi2OK);
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(Experiment, InitializationThatJavaRefusesLogsTheJavaTextVerbatimAndChangesNothing) {
    for (const simScript::JavaText& text : failureTexts) {
        SCOPED_TRACE(text ? "\"" + *text + "\"" : std::string("null"));
        simScript::setLastError(text);
        simScript::setData(std::vector<double>{1.5, 2.5});
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        simScript::queueAnswer("doInitializeModel", false);
        const size_t mark = callMark();
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2Error);
        EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine(text.value_or(""))));
        EXPECT_THAT(callTextsSince(mark), ElementsAre("doInitializeModel(\"inst\")", "getLasterror()"));
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
        EXPECT_TRUE(inst.dirty());
        EXPECT_EQ(inst.reals(4), (std::vector<double>{0.0, 0.0, 0.0, 0.0})) << "the output cache is not touched";

        // Accepted again; this time the outputs are fetched.
        inst.clearLog();
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateStepComplete");
        EXPECT_EQ(inst.reals(4), (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(Experiment, AJavaExceptionInSetupOrInitializationIsDescribedClearedAndCountsAsFailure) {
    struct Row {
        const char* method;
        std::function<void(Instance&)> before;
        std::function<fmi2Status(fmi2Component)> call;
        const char* javaCall;
        StateMask stateAfter;
    };
    const std::vector<Row> rows = {
        {"doSetupExperiment", [](Instance&) {},
         [](fmi2Component c) { return fmi2SetupExperiment(c, fmi2False, 0.0, 0.5, fmi2False, 0.0); },
         "doSetupExperiment(\"inst\", 0.5, false, 0)", StateInstantiated},
        {"doInitializeModel", [](Instance& i) { i.enterInitializationMode(); },
         [](fmi2Component c) { return fmi2ExitInitializationMode(c); }, "doInitializeModel(\"inst\")",
         StateInitializationMode},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        row.before(inst);
        simScript::setLastError(std::string("reason: 5% of %s"));
        simScript::throwFrom(row.method, "thrown by the model");
        simScript::takeErr();
        const size_t mark = callMark();
        EXPECT_EQ(row.call(inst.c), fmi2Error);
        // getLasterror could only be called once the exception was cleared.
        EXPECT_THAT(callTextsSince(mark), ElementsAre(row.javaCall, "getLasterror()"));
        EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: thrown by the model"));
        EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine("reason: 5% of %s")));
        EXPECT_EQ(runFixture::stateName(inst.state()), runFixture::stateName(row.stateAfter));
        simScript::stopThrowing(row.method);
    }
}

TEST(Experiment, ExitRefreshesTheOutputCacheOnlyWhenValuesAreDirty) {
    const fmi2ValueReference output = 0;
    const fmi2ValueReference input = 4;
    fmi2Real read = 0.0;
    const fmi2Real seven = 7.0;
    struct Row {
        const char* name;
        std::function<void(Instance&)> inInitializationMode;
        std::vector<std::string> exitCalls;
        std::vector<double> outputBlocks;
    };
    const std::vector<Row> rows = {
        {"dirty since instantiation", [](Instance&) {},
         {"doInitializeModel(\"inst\")", "getData(\"inst\")", "getProp(\"inst\", \"number_of_outputs\")"},
         {1.5, 2.5, 1.5, 2.5}},
        {"clean after a getter",
         [&](Instance& i) { EXPECT_EQ(fmi2GetReal(i.c, &output, 1, &read), fmi2OK); },
         {"doInitializeModel(\"inst\")"},
         {1.5, 2.5, 1.5, 2.5}},
        {"dirty again after a setter",
         [&](Instance& i) {
             EXPECT_EQ(fmi2GetReal(i.c, &output, 1, &read), fmi2OK);
             EXPECT_EQ(fmi2SetReal(i.c, &input, 1, &seven), fmi2OK);
         },
         {"doInitializeModel(\"inst\")", "getData(\"inst\")", "getProp(\"inst\", \"number_of_outputs\")"},
         {8.5, 9.5, 8.5, 9.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first fetch answers 1.5, 2.5; every later one 8.5, 9.5.
        simScript::queueData(std::vector<double>{1.5, 2.5});
        simScript::setData(std::vector<double>{8.5, 9.5});
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        row.inInitializationMode(inst);
        const size_t mark = callMark();
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
        EXPECT_THAT(callTextsSince(mark), ::testing::ElementsAreArray(row.exitCalls));
        EXPECT_FALSE(inst.dirty());
        EXPECT_EQ(inst.reals(4), row.outputBlocks);
    }
}

TEST(Experiment, AnExceptionOfTheOutputReadFailsExitWithTheJavaSidesReasonAndKeepsTheState) {
    // The model's initialization ran, but the outputs the host reads next
    // would be stale.
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    simScript::throwFrom("getData", "initialize failed");
    simScript::setLastError(std::string("getData of instance 'inst': the model failed"));
    simScript::takeErr();
    const size_t mark = callMark();
    EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2Error);
    EXPECT_THAT(callTextsSince(mark), ElementsAre("doInitializeModel(\"inst\")", "getData(\"inst\")", "getLasterror()"));
    EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: initialize failed"));
    EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine("getData of instance 'inst': the model failed")));
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
    EXPECT_TRUE(inst.dirty());
}

TEST(Experiment, AThreadTheVmDoesNotKnowIsAttachedForTheCallAndDetachedAgain) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    simScript::queueAnswer("doSetupExperiment", false);
    simScript::setLastError(std::string("not today"));
    const size_t mark = callMark();
    fmi2Status failed = fmi2OK;
    fmi2Status retried = fmi2Error;
    const ThreadRun thread = runOnUnknownThread([&] {
        failed = fmi2SetupExperiment(inst.c, fmi2False, 0.0, 0.5, fmi2False, 0.0);
        retried = fmi2SetupExperiment(inst.c, fmi2False, 0.0, 0.5, fmi2False, 0.0);
    });
    EXPECT_TRUE(thread.unknownBefore);
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_EQ(failed, fmi2Error);
    EXPECT_EQ(retried, fmi2OK);
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "doSetupExperiment");
    EXPECT_EQ(calls[1].method, "getLasterror");
    EXPECT_NE(calls[0].threadName, "main");
    EXPECT_EQ(calls[1].threadId, calls[0].threadId) << "the failed call held one attachment for both Java calls";
    EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine("not today")));

    const ThreadRun exit = runOnUnknownThread([&] {
        EXPECT_EQ(fmi2EnterInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
    });
    EXPECT_TRUE(exit.detachedAfter);
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateStepComplete");
}

TEST(Experiment, AThreadTheHostAttachedStaysAttached) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    const size_t mark = callMark();
    const AttachedThreadRun thread = runOnHostAttachedThread([&] {
        EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 0.5, fmi2False, 0.0), fmi2OK);
        EXPECT_EQ(fmi2EnterInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
    });
    EXPECT_TRUE(thread.attachedAfter);
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    ASSERT_FALSE(calls.empty());
    for (const simScript::JavaCall& call : calls) EXPECT_EQ(call.threadName, "host-attached") << call.method;
}

// ---- a simulation class without one of the methods -------------------------

TEST(WithoutDoSetupExperiment, SetupReportsAFatalErrorKeepsTheStateAndHasSetTheStartTime) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2True, 1e-3, 3.5, fmi2True, 10.0), fmi2Error);
    EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine("Fatal error setting up experiment")));
    EXPECT_EQ(inst.state(), StateInstantiated);
    EXPECT_EQ(inst.record().time, 3.5);
    EXPECT_THAT(callTextsSince(mark), IsEmpty()) << "no getLasterror when the method is missing";

    // Also on a thread the VM does not know: attached for the lookup, detached again.
    const ThreadRun thread =
        runOnUnknownThread([&] { EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 4.0, fmi2False, 0.0), fmi2Error); });
    EXPECT_TRUE(thread.unknownBefore);
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_EQ(inst.state(), StateInstantiated);
}

TEST(WithoutDoInitializeModel, ExitReportsAFatalErrorAndStaysInInitializationMode) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    const size_t mark = callMark();
    EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2Error);
    EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine("Fatal error initializing model")));
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
    EXPECT_TRUE(inst.dirty());
    EXPECT_THAT(callTextsSince(mark), IsEmpty()) << "neither getLasterror nor an output refresh";

    const ThreadRun thread = runOnUnknownThread([&] { EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2Error); });
    EXPECT_TRUE(thread.detachedAfter);
}

TEST(WithoutGetLasterror, AJavaRefusalIsReportedWithAnEmptyText) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    simScript::queueAnswer("doSetupExperiment", false);
    simScript::queueAnswer("doInitializeModel", false);
    EXPECT_EQ(fmi2SetupExperiment(inst.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2Error);
    inst.enterInitializationMode();
    EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2Error);
    EXPECT_THAT(inst.lines(), ElementsAre(javaFailureLine(""), javaFailureLine("")));
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
}
