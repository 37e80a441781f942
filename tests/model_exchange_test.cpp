// The model-exchange functions with their fixed answers for a model without
// continuous states and with one event indicator, the FMU-state and
// directional-derivative refusals, and the two co-simulation derivative
// refusals. None of them reaches the Java side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "sim_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using runFixture::callMark;
using runFixture::callTextsSince;
using runFixture::errorLine;
using runFixture::illegalCallLine;
using runFixture::record;
using runFixture::stateOf;
using runFixture::traceLine;

namespace {

// A model-exchange instance in StateContinuousTimeMode.
fmi2Component continuousTime(RunHost& run, bool logging) {
    // ADD_FAILURE is used because a helper that returns a value cannot contain a fatal assertion.
    // A failed mode change is therefore recorded along with the log, but the component is still
    // returned, and callers only stop on null.
    fmi2Component c = run.eventMode(InstantiateArgs().logging(logging));
    if (c && fmi2EnterContinuousTimeMode(c) != fmi2OK) ADD_FAILURE() << run.logText();
    return c;
}

// Marks array slots that a call must leave alone. The fixed answers are 0.0, so any write shows
// up, and the value is exact in binary, so plain equality is enough.
const double sentinel = -42.5;

} // namespace

// Walks event mode, continuous-time mode and back, checking the state name and newEventIteration
// after each call. Entering event mode raises the flag and fmi2NewDiscreteStates lowers it;
// entering continuous-time mode leaves it false.
TEST(ModelExchange, ModeChangesMoveTheStateAndTheEventIteration) {
    RunHost run;
    fmi2Component c = run.eventMode(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(stateOf(c), "StateEventMode");
    EXPECT_EQ(record(c).newEventIteration, fmi2True);
    // Both marks are taken after the setup calls, so the comparisons at the end cover just the
    // five calls below.
    const size_t calls = callMark();
    const size_t lines = run.logMark();

    fmi2EventInfo info{};
    EXPECT_EQ(fmi2NewDiscreteStates(c, &info), fmi2OK);
    EXPECT_EQ(stateOf(c), "StateEventMode");
    EXPECT_EQ(record(c).newEventIteration, fmi2False);

    EXPECT_EQ(fmi2EnterContinuousTimeMode(c), fmi2OK);
    EXPECT_EQ(stateOf(c), "StateContinuousTimeMode");
    EXPECT_EQ(record(c).newEventIteration, fmi2False);

    EXPECT_EQ(fmi2EnterEventMode(c), fmi2OK);
    EXPECT_EQ(stateOf(c), "StateEventMode");
    EXPECT_EQ(record(c).newEventIteration, fmi2True);

    // Lowers the flag again first, so that the true seen after the repeated fmi2EnterEventMode
    // must come from that call and is not left over from the previous one.
    EXPECT_EQ(fmi2NewDiscreteStates(c, &info), fmi2OK);
    EXPECT_EQ(fmi2EnterEventMode(c), fmi2OK) << "event mode may be entered again from event mode";
    EXPECT_EQ(stateOf(c), "StateEventMode");
    EXPECT_EQ(record(c).newEventIteration, fmi2True);

    // The whole list is compared, order included, so an extra, missing or swapped trace line fails
    // as well. Each accepted call leaves exactly one line.
    EXPECT_EQ(run.linesSince(lines),
              (std::vector<std::string>{traceLine("fmi2NewDiscreteStates"), traceLine("fmi2EnterContinuousTimeMode"),
                                        traceLine("fmi2EnterEventMode"), traceLine("fmi2NewDiscreteStates"),
                                        traceLine("fmi2EnterEventMode")}));
    EXPECT_THAT(callTextsSince(calls), IsEmpty());
}

TEST(ModelExchange, NewDiscreteStatesHandsOutEveryFlagFalseAndTheNextEventTimeAsHeld) {
    RunHost run;
    fmi2Component c = run.eventMode();
    ASSERT_NE(c, nullptr);
    // Every field starts with a value the call must replace: a flag left at fmi2True or a time
    // left at 99.0 would mean the struct was not fully written.
    fmi2EventInfo info{fmi2True, fmi2True, fmi2True, fmi2True, fmi2True, 99.0};
    EXPECT_EQ(fmi2NewDiscreteStates(c, &info), fmi2OK);
    EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
    EXPECT_EQ(info.terminateSimulation, fmi2False);
    EXPECT_EQ(info.nominalsOfContinuousStatesChanged, fmi2False);
    EXPECT_EQ(info.valuesOfContinuousStatesChanged, fmi2False);
    EXPECT_EQ(info.nextEventTimeDefined, fmi2False);
    EXPECT_EQ(info.nextEventTime, 0.0);

    // Flags the record might hold are cleared; its next event time is handed
    // out as it is. Nothing in the library sets them, so they are set here.
    record(c).eventInfo = fmi2EventInfo{fmi2True, fmi2True, fmi2True, fmi2True, fmi2True, 3.5};
    // The host's copy gets 99.0 while the record holds 3.5, so the two times tell which way the
    // value travels. Finding 3.5 on both sides afterwards means it was copied from the record to
    // the host and not the other way round.
    info = fmi2EventInfo{fmi2True, fmi2True, fmi2True, fmi2True, fmi2True, 99.0};
    EXPECT_EQ(fmi2NewDiscreteStates(c, &info), fmi2OK);
    // Checks both structs with the same expectations, because the flags have to be cleared in the
    // record itself and not only in what the host receives.
    for (const fmi2EventInfo* e : {&info, &record(c).eventInfo}) {
        SCOPED_TRACE(e == &info ? "the host's event info" : "the record's event info");
        EXPECT_EQ(e->newDiscreteStatesNeeded, fmi2False);
        EXPECT_EQ(e->terminateSimulation, fmi2False);
        EXPECT_EQ(e->nominalsOfContinuousStatesChanged, fmi2False);
        EXPECT_EQ(e->valuesOfContinuousStatesChanged, fmi2False);
        EXPECT_EQ(e->nextEventTimeDefined, fmi2False);
        EXPECT_EQ(e->nextEventTime, 3.5);
    }
}

// One call with its complete expected effect: the array afterwards and the exact log lines. The
// status is not a column, since every row expects fmi2OK.
struct FixedAnswerRow {
    std::string label;
    std::function<fmi2Status(fmi2Component, std::vector<double>& array)> call;
    std::vector<double> arrayAfter; // the host's array of three, initially sentinels
    // Compared as a whole with logging on, so an empty list states that the function leaves no
    // trace at all.
    std::vector<std::string> lines;
};

// Each row gets a new host and instance, so no row depends on what an earlier one did. Besides the
// answer, the loop checks that the state stays StateContinuousTimeMode and that no call goes
// through to the Java side.
TEST(ModelExchange, FixedAnswersInContinuousTimeMode) {
    const std::vector<double> untouched{sentinel, sentinel, sentinel};
    const FixedAnswerRow rows[] = {
        {"fmi2SetContinuousStates", [](fmi2Component c, std::vector<double>& a) {
             // The count is zero, yet a real pointer is passed, because a null array is refused
             // even when no values are asked for.
             return fmi2SetContinuousStates(c, a.data(), 0);
         },
         untouched, {}},
        {"fmi2GetDerivatives", [](fmi2Component c, std::vector<double>& a) {
             return fmi2GetDerivatives(c, a.data(), 0);
         },
         untouched, {}},
        {"fmi2GetContinuousStates", [](fmi2Component c, std::vector<double>& a) {
             return fmi2GetContinuousStates(c, a.data(), 0);
         },
         untouched, {}},
        {"fmi2GetEventIndicators", [](fmi2Component c, std::vector<double>& a) {
             // With one indicator only the first slot may be written. The two sentinels behind it
             // would reveal a write past the requested count.
             return fmi2GetEventIndicators(c, a.data(), 1);
         },
         {0.0, sentinel, sentinel}, {traceLine("fmi2GetEventIndicators: z0 = 0")}},
        {"fmi2GetNominalsOfContinuousStates", [](fmi2Component c, std::vector<double>& a) {
             // The trace uses a shorter name than the exported function, and its range 0..-1 is
             // the empty range for a count of 0. Both belong to the expected text, so tidying
             // either one in the library breaks this row.
             return fmi2GetNominalsOfContinuousStates(c, a.data(), 0);
         },
         untouched, {traceLine("fmi2GetNominalContinuousStates: x_nominal[0..-1] = 1.0")}},
    };
    for (const FixedAnswerRow& row : rows) {
        SCOPED_TRACE(row.label);
        RunHost run;
        fmi2Component c = continuousTime(run, true);
        ASSERT_NE(c, nullptr);
        // A fresh copy for each row, so the zero written by the event-indicator row cannot leak
        // into the next comparison.
        std::vector<double> array = untouched;
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        EXPECT_EQ(row.call(c, array), fmi2OK);
        EXPECT_EQ(array, row.arrayAfter);
        EXPECT_EQ(run.linesSince(lines), row.lines);
        EXPECT_EQ(stateOf(c), "StateContinuousTimeMode");
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
    }
}

TEST(ModelExchange, IntegratorStepAsksForNoEventAndSetTimeKeepsTheTime) {
    RunHost run;
    fmi2Component c = continuousTime(run, true);
    ASSERT_NE(c, nullptr);
    const size_t calls = callMark();
    const size_t lines = run.logMark();
    // Both flags start as true so that the false expected below has to be written by the call and
    // cannot be just the initial value.
    fmi2Boolean enterEventMode = fmi2True;
    fmi2Boolean terminateSimulation = fmi2True;
    EXPECT_EQ(fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminateSimulation), fmi2OK);
    EXPECT_EQ(enterEventMode, fmi2False);
    EXPECT_EQ(terminateSimulation, fmi2False);
    // One third has no exact binary form, so exact equality on the record shows that the time is
    // stored without rounding. The trace line below also fixes the printed form, with sixteen
    // threes, while 12.5 is printed without padding zeros.
    EXPECT_EQ(fmi2SetTime(c, 1.0 / 3.0), fmi2OK);
    EXPECT_EQ(record(c).time, 1.0 / 3.0);
    EXPECT_EQ(fmi2SetTime(c, 12.5), fmi2OK);
    EXPECT_EQ(record(c).time, 12.5);
    EXPECT_EQ(stateOf(c), "StateContinuousTimeMode");
    EXPECT_EQ(run.linesSince(lines),
              (std::vector<std::string>{traceLine("fmi2CompletedIntegratorStep"),
                                        traceLine("fmi2SetTime: time=0.3333333333333333"),
                                        traceLine("fmi2SetTime: time=12.5")}));

    // The time set last is what the terminated instance reports.
    ASSERT_EQ(fmi2Terminate(c), fmi2OK);
    // Starts at 0.0, which differs from both times set above, so 12.5 can only come from the
    // status query.
    fmi2Real last = 0.0;
    EXPECT_EQ(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
    EXPECT_EQ(last, 12.5);
    // The call mark dates from before the integrator step, so this also shows that neither the
    // step nor fmi2SetTime reached the Java side. Terminating is the one call that does.
    EXPECT_THAT(callTextsSince(calls), ElementsAre(R"(doTerminate("inst"))"));
}

// Covers two states that precede event mode. Each block uses its own instance in the shared host,
// and the second is named "other", which its trace line must then carry.
TEST(ModelExchange, EventIndicatorsAndNominalsAnswerBeforeTheModesToo) {
    RunHost run;
    {
        SCOPED_TRACE("event indicators in initialization mode");
        fmi2Component c = run.initializing(InstantiateArgs().type(fmi2ModelExchange).logging(true));
        ASSERT_NE(c, nullptr);
        // One slot more than the single indicator asked for, so that a write beyond the count is
        // noticed.
        double z[2] = {sentinel, sentinel};
        const size_t lines = run.logMark();
        EXPECT_EQ(fmi2GetEventIndicators(c, z, 1), fmi2OK);
        EXPECT_THAT(z, ElementsAre(0.0, sentinel));
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{traceLine("fmi2GetEventIndicators: z0 = 0")});
        EXPECT_EQ(stateOf(c), "StateInitializationMode");
    }
    {
        SCOPED_TRACE("nominals in StateInstantiated");
        fmi2Component c = run.instantiate(InstantiateArgs().type(fmi2ModelExchange).logging(true).name("other"));
        ASSERT_NE(c, nullptr);
        double x = sentinel;
        const size_t lines = run.logMark();
        EXPECT_EQ(fmi2GetNominalsOfContinuousStates(c, &x, 0), fmi2OK);
        EXPECT_EQ(x, sentinel);
        EXPECT_EQ(run.linesSince(lines),
                  std::vector<std::string>{traceLine("fmi2GetNominalContinuousStates: x_nominal[0..-1] = 1.0", "other")});
        EXPECT_EQ(stateOf(c), "StateInstantiated");
    }
}

// One refused call and the message it must produce. The remaining expectations are the same for
// all rows and sit in the loop: fmi2Error, StateError and untouched outputs.
struct ArgumentRow {
    std::string label;
    // Needed for fmi2NewDiscreteStates, which is accepted in event mode only. In the other mode it
    // would be refused for its state before its argument could matter.
    bool inEventMode; // else StateContinuousTimeMode
    // With logging on, the error must still be the only line, so these rows also fix that no trace
    // is written ahead of the check. With logging off the error line is expected all the same.
    bool logging;     // on where the checks are known to come before the trace
    // The array and the flag are the valid arguments a row can pass on. A row ignores the ones it
    // replaces with nullptr, and those then stay unchanged trivially.
    std::function<fmi2Status(fmi2Component, double* array, fmi2Boolean* flag)> call;
    std::string message;
};

// Rows with both a bad count and a null pointer settle the order of the checks. For example,
// fmi2GetEventIndicators with nullptr and ni = 2 must complain about ni = 2, while nullptr with
// the correct ni = 1 gets the NULL message.
TEST(ModelExchange, WrongCountsAndNullPointersAreRefusedCountFirst) {
    const ArgumentRow rows[] = {
        {"x nx=1", false, true, [](fmi2Component c, double* a, fmi2Boolean*) { return fmi2SetContinuousStates(c, a, 1); },
         "fmi2SetContinuousStates: Invalid argument nx = 1. Expected 0."},
        {"x NULL", false, true, [](fmi2Component c, double*, fmi2Boolean*) { return fmi2SetContinuousStates(c, nullptr, 0); },
         "fmi2SetContinuousStates: Invalid argument x[] = NULL."},
        {"x NULL nx=1", false, true,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2SetContinuousStates(c, nullptr, 1); },
         "fmi2SetContinuousStates: Invalid argument nx = 1. Expected 0."},
        {"derivatives nx=2", false, true, [](fmi2Component c, double* a, fmi2Boolean*) { return fmi2GetDerivatives(c, a, 2); },
         "fmi2GetDerivatives: Invalid argument nx = 2. Expected 0."},
        {"derivatives NULL", false, true,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2GetDerivatives(c, nullptr, 0); },
         "fmi2GetDerivatives: Invalid argument derivatives[] = NULL."},
        {"states nx=1", false, true, [](fmi2Component c, double* a, fmi2Boolean*) { return fmi2GetContinuousStates(c, a, 1); },
         "fmi2GetContinuousStates: Invalid argument nx = 1. Expected 0."},
        {"states NULL", false, true,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2GetContinuousStates(c, nullptr, 0); },
         "fmi2GetContinuousStates: Invalid argument states[] = NULL."},
        {"nominals nx=1", false, true,
         [](fmi2Component c, double* a, fmi2Boolean*) { return fmi2GetNominalsOfContinuousStates(c, a, 1); },
         "fmi2GetNominalContinuousStates: Invalid argument nx = 1. Expected 0."},
        {"nominals NULL", false, true,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2GetNominalsOfContinuousStates(c, nullptr, 0); },
         "fmi2GetNominalContinuousStates: Invalid argument x_nominal[] = NULL."},
        {"indicators ni=0", false, true, [](fmi2Component c, double* a, fmi2Boolean*) { return fmi2GetEventIndicators(c, a, 0); },
         "fmi2GetEventIndicators: Invalid argument ni = 0. Expected 1."},
        {"indicators ni=2", false, true, [](fmi2Component c, double* a, fmi2Boolean*) { return fmi2GetEventIndicators(c, a, 2); },
         "fmi2GetEventIndicators: Invalid argument ni = 2. Expected 1."},
        {"indicators NULL ni=2", false, true,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2GetEventIndicators(c, nullptr, 2); },
         "fmi2GetEventIndicators: Invalid argument ni = 2. Expected 1."},
        {"indicators NULL", false, false,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2GetEventIndicators(c, nullptr, 1); },
         "fmi2GetEventIndicators: Invalid argument eventIndicators[] = NULL."},
        {"enterEventMode NULL", false, true,
         [](fmi2Component c, double*, fmi2Boolean* f) { return fmi2CompletedIntegratorStep(c, fmi2True, nullptr, f); },
         "fmi2CompletedIntegratorStep: Invalid argument enterEventMode = NULL."},
        {"both flags NULL", false, true,
         [](fmi2Component c, double*, fmi2Boolean*) { return fmi2CompletedIntegratorStep(c, fmi2True, nullptr, nullptr); },
         "fmi2CompletedIntegratorStep: Invalid argument enterEventMode = NULL."},
        {"terminateSimulation NULL", false, true,
         [](fmi2Component c, double*, fmi2Boolean* f) { return fmi2CompletedIntegratorStep(c, fmi2True, f, nullptr); },
         "fmi2CompletedIntegratorStep: Invalid argument terminateSimulation = NULL."},
        {"eventInfo NULL", true, false, [](fmi2Component c, double*, fmi2Boolean*) { return fmi2NewDiscreteStates(c, nullptr); },
         "fmi2NewDiscreteStates: Invalid argument eventInfo = NULL."},
    };
    // A refused argument puts the instance into StateError, so every row needs a new one. Reusing
    // it would make the next row start from the wrong state.
    for (const ArgumentRow& row : rows) {
        SCOPED_TRACE(row.label);
        RunHost run;
        fmi2Component c = row.inEventMode ? run.eventMode(InstantiateArgs().logging(row.logging))
                                          : continuousTime(run, row.logging);
        ASSERT_NE(c, nullptr);
        double array[3] = {sentinel, sentinel, sentinel};
        // Neither fmi2True nor fmi2False, so a write of either value is detected.
        fmi2Boolean flag = 7;
        const size_t lines = run.logMark();
        EXPECT_EQ(row.call(c, array, &flag), fmi2Error);
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{errorLine(row.message)});
        EXPECT_EQ(stateOf(c), "StateError");
        EXPECT_THAT(array, ElementsAre(sentinel, sentinel, sentinel)) << "a refused call writes nothing";
        EXPECT_EQ(flag, 7);
    }
}

// Tries every function against a set of states given as a bit mask. The bits follow from the other
// tests: 0x002 is StateInstantiated, 0x004 StateInitializationMode, 0x008 StateEventMode, 0x010
// StateContinuousTimeMode and 0x020 StateStepComplete. So 0x018 for fmi2SetTime means event mode
// or continuous-time mode.
TEST(ModelExchange, EachFunctionIsAcceptedOnlyInItsStates) {
    RunHost run;
    fmi2Component c = run.eventMode();
    ASSERT_NE(c, nullptr);
    // These locals are shared by all rows because only acceptance matters here, not the values.
    // Two elements are enough, since no row passes a count above 1 for them.
    double array[2] = {};
    fmi2Boolean flags[2] = {};
    fmi2EventInfo info{};
    const fmi2ValueReference vr[] = {0};
    const fmi2Integer order[] = {1};
    fmi2FMUstate state = nullptr;
    size_t size = 0;
    fmi2Byte bytes[4] = {};
    struct Row {
        const char* name;
        StateMask states;
        // The lambdas capture the locals of this test by reference, so a row must not outlive the
        // test body.
        std::function<fmi2Status()> call;
    };
    const Row rows[] = {
        {"fmi2EnterEventMode", 0x018, [&] { return fmi2EnterEventMode(c); }},
        {"fmi2NewDiscreteStates", 0x008, [&] { return fmi2NewDiscreteStates(c, &info); }},
        {"fmi2EnterContinuousTimeMode", 0x008, [&] { return fmi2EnterContinuousTimeMode(c); }},
        {"fmi2CompletedIntegratorStep", 0x010,
         [&] { return fmi2CompletedIntegratorStep(c, fmi2False, &flags[0], &flags[1]); }},
        {"fmi2SetTime", 0x018, [&] { return fmi2SetTime(c, 1.0); }},
        {"fmi2SetContinuousStates", 0x010, [&] { return fmi2SetContinuousStates(c, array, 0); }},
        {"fmi2GetDerivatives", 0x618, [&] { return fmi2GetDerivatives(c, array, 0); }},
        {"fmi2GetEventIndicators", 0x61C, [&] { return fmi2GetEventIndicators(c, array, 1); }},
        {"fmi2GetContinuousStates", 0x61C, [&] { return fmi2GetContinuousStates(c, array, 0); }},
        // Its illegal call is reported under its exported name.
        {"fmi2GetNominalsOfContinuousStates", 0x61A, [&] { return fmi2GetNominalsOfContinuousStates(c, array, 0); }},
        {"fmi2GetFMUstate", 0x7BE, [&] { return fmi2GetFMUstate(c, &state); }},
        {"fmi2SetFMUstate", 0x7BE, [&] { return fmi2SetFMUstate(c, state); }},
        {"fmi2FreeFMUstate", 0x7BE, [&] { return fmi2FreeFMUstate(c, &state); }},
        {"fmi2SerializedFMUstateSize", 0x7BE, [&] { return fmi2SerializedFMUstateSize(c, state, &size); }},
        {"fmi2SerializeFMUstate", 0x7BE, [&] { return fmi2SerializeFMUstate(c, state, bytes, sizeof bytes); }},
        {"fmi2DeSerializeFMUstate", 0x7BE, [&] { return fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state); }},
        {"fmi2GetDirectionalDerivative", 0x7BC,
         [&] { return fmi2GetDirectionalDerivative(c, vr, 1, vr, 1, array, array); }},
        {"fmi2SetRealInputDerivatives", 0x026, [&] { return fmi2SetRealInputDerivatives(c, vr, 1, order, array); }},
        {"fmi2GetRealOutputDerivatives", 0x7A0, [&] { return fmi2GetRealOutputDerivatives(c, vr, 1, order, array); }},
    };
    const size_t calls = callMark();
    // The status alone cannot tell acceptance from refusal: the unimplemented functions return
    // fmi2Error in permitted states too. What differs is that an illegal call moves the instance
    // to StateError, while the "not implemented" answer keeps its state.
    for (const Row& row : rows) run.expectAllowedStates(c, row.name, row.states, row.call);
    EXPECT_THAT(callTextsSince(calls), IsEmpty());
}

// ---- FMU states and directional derivatives ---------------------------------------

struct RefusalRow {
    // Serves as the label, as the expected trace text and as the prefix of the expected error
    // message, so it has to match the library's spelling exactly.
    std::string name;
    // The lambda reports through untouched whether its output argument kept the value it had
    // before the call, since each function has outputs of a different type.
    std::function<fmi2Status(fmi2Component, bool& untouched)> call;
};

// Unlike an illegal call or a bad argument, this refusal writes its trace first and leaves the
// state alone. Each function is tried both after a normal step and in StateError, and must answer
// the same way in both.
TEST(FmuState, StateAndDirectionalDerivativeFunctionsAreNotImplemented) {
    const RefusalRow rows[] = {
        {"fmi2GetFMUstate", [](fmi2Component c, bool& untouched) {
             // The address of a local serves as a recognisable non-null handle. It is only
             // compared, so if the function replaced or cleared the handle, the comparison would
             // fail.
             int mark = 0;
             fmi2FMUstate state = &mark;
             const fmi2Status status = fmi2GetFMUstate(c, &state);
             untouched = state == &mark;
             return status;
         }},
        {"fmi2SetFMUstate", [](fmi2Component c, bool& untouched) {
             // The handle is passed by value, so there is no output to watch and the check is
             // satisfied from the start.
             untouched = true;
             return fmi2SetFMUstate(c, nullptr);
         }},
        {"fmi2FreeFMUstate", [](fmi2Component c, bool& untouched) {
             // The handle points to a stack variable, so this relies on the function refusing
             // before it frees anything. It also must not reset the handle to null.
             int mark = 0;
             fmi2FMUstate state = &mark;
             const fmi2Status status = fmi2FreeFMUstate(c, &state);
             untouched = state == &mark;
             return status;
         }},
        {"fmi2SerializedFMUstateSize", [](fmi2Component c, bool& untouched) {
             size_t size = 12345;
             const fmi2Status status = fmi2SerializedFMUstateSize(c, nullptr, &size);
             untouched = size == 12345;
             return status;
         }},
        {"fmi2SerializeFMUstate", [](fmi2Component c, bool& untouched) {
             fmi2Byte bytes[4] = {'a', 'b', 'c', 'd'};
             const fmi2Status status = fmi2SerializeFMUstate(c, nullptr, bytes, sizeof bytes);
             // The length is given because the four bytes have no terminating zero.
             untouched = std::string(bytes, 4) == "abcd";
             return status;
         }},
        {"fmi2DeSerializeFMUstate", [](fmi2Component c, bool& untouched) {
             const fmi2Byte bytes[4] = {};
             int mark = 0;
             fmi2FMUstate state = &mark;
             const fmi2Status status = fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state);
             untouched = state == &mark;
             return status;
         }},
        {"fmi2GetDirectionalDerivative", [](fmi2Component c, bool& untouched) {
             const fmi2ValueReference vr[] = {0, 1};
             const fmi2Real seed[] = {1.0, 1.0};
             fmi2Real derivative[2] = {sentinel, sentinel};
             const fmi2Status status = fmi2GetDirectionalDerivative(c, vr, 2, vr, 2, seed, derivative);
             untouched = derivative[0] == sentinel && derivative[1] == sentinel;
             return status;
         }},
    };
    for (const RefusalRow& row : rows) {
        for (const bool afterError : {false, true}) {
            SCOPED_TRACE(row.name + (afterError ? " in StateError" : " after a step"));
            RunHost run;
            fmi2Component c = run.initialized(InstantiateArgs().logging(true));
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
            if (afterError) {
                // fmi2CancelStep is used as a short way into StateError: it fails here and leaves
                // the instance in that state.
                ASSERT_EQ(fmi2CancelStep(c), fmi2Error);
            }
            // Remembered rather than spelled out, because the expected state differs between the
            // two passes. The refusal must keep whichever one it found.
            const std::string state = stateOf(c);
            const size_t calls = callMark();
            const size_t lines = run.logMark();
            bool untouched = false;
            EXPECT_EQ(row.call(c, untouched), fmi2Error);
            EXPECT_TRUE(untouched) << "no output argument is written";
            EXPECT_EQ(run.linesSince(lines),
                      (std::vector<std::string>{traceLine(row.name), errorLine(row.name + ": Function not implemented.")}));
            EXPECT_EQ(stateOf(c), state);
            EXPECT_THAT(callTextsSince(calls), IsEmpty());
        }
    }
}

// The counterpart of the refusal above: in StateInstantiated the state check comes first. Although
// logging is on, the illegal-call line is the only one, without a trace or a "not implemented"
// message, and the instance ends in StateError.
TEST(FmuState, DirectionalDerivativeBeforeInitializationIsAnIllegalCall) {
    RunHost run;
    fmi2Component c = run.instantiate(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    const fmi2ValueReference vr[] = {0};
    const fmi2Real seed[] = {1.0};
    fmi2Real derivative[1] = {sentinel};
    const size_t lines = run.logMark();
    EXPECT_EQ(fmi2GetDirectionalDerivative(c, vr, 1, vr, 1, seed, derivative), fmi2Error);
    EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{illegalCallLine("fmi2GetDirectionalDerivative")});
    EXPECT_EQ(stateOf(c), "StateError");
    EXPECT_EQ(derivative[0], sentinel);
}

// ---- The co-simulation derivative functions ----------------------------------------

namespace {

// The whole message is compared literally, including the quotes around the capability value, so
// rewording it in the library means changing it here too.
const std::string cannotInterpolate =
    "fmi2SetRealInputDerivatives: ignoring function call. This model cannot interpolate inputs: "
    "canInterpolateInputs=\"fmi2False\"";
const std::string noOutputDerivatives =
    "fmi2GetRealOutputDerivatives: ignoring function call. This model cannot compute derivatives of outputs: "
    "MaxOutputDerivativeOrder=\"0\"";

} // namespace

// The refusal is an error without consequences: the instance keeps its state and its real values,
// so a host may carry on after it. Both initialization mode and the state after a step are
// permitted, hence the two passes.
TEST(CoSimulationDerivatives, InputDerivativesAreRefusedAndNothingIsStored) {
    for (const bool afterStep : {true, false}) {
        SCOPED_TRACE(afterStep ? "after a step" : "in initialization mode");
        RunHost run;
        fmi2Component c = afterStep ? run.initialized(InstantiateArgs().logging(true))
                                    : run.initializing(InstantiateArgs().logging(true));
        ASSERT_NE(c, nullptr);
        if (afterStep) {
            ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
        }
        // This is a reference to the live record, so reading r.reals again after the call shows
        // the current values. The vector below is the copy from before the call that they are
        // compared with.
        const ComponentRecord& r = record(c);
        const std::vector<double> before(r.reals, r.reals + r.realsLength);
        const std::string state = stateOf(c);
        const fmi2ValueReference vr[] = {4, 3};
        const fmi2Integer order[] = {1, 1};
        // Values that would stand out in the record if the call mistook derivatives for inputs and
        // stored them under references 4 and 3.
        const fmi2Real value[] = {9.5, 8.5};
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        EXPECT_EQ(fmi2SetRealInputDerivatives(c, vr, 2, order, value), fmi2Error);
        EXPECT_EQ(run.linesSince(lines), (std::vector<std::string>{traceLine("fmi2SetRealInputDerivatives: nvr= 2"),
                                                                   errorLine(cannotInterpolate)}));
        EXPECT_EQ(std::vector<double>(r.reals, r.reals + r.realsLength), before);
        EXPECT_EQ(stateOf(c), state);
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
    }
}

TEST(CoSimulationDerivatives, OutputDerivativesAreZeroedAndStillAnError) {
    struct Row {
        const char* label;
        size_t nvr;
        // Always four slots, one more than the largest request, so the last one guards the end of
        // the array.
        std::vector<double> after;
    };
    const Row rows[] = {
        {"three values", 3, {0.0, 0.0, 0.0, sentinel}},
        {"one value", 1, {0.0, sentinel, sentinel, sentinel}},
        {"no value", 0, {sentinel, sentinel, sentinel, sentinel}},
    };
    for (const Row& row : rows) {
        // Terminating first checks that the answer is the same in a later state, and that the
        // error does not move the instance out of it.
        for (const bool terminated : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (terminated ? " when terminated" : " after a step"));
            RunHost run;
            fmi2Component c = run.initialized(InstantiateArgs().logging(true));
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
            if (terminated) {
                ASSERT_EQ(fmi2Terminate(c), fmi2OK);
            }
            const std::string state = stateOf(c);
            // Long enough for the largest row. Smaller rows pass the same arrays and simply use
            // fewer entries.
            const fmi2ValueReference vr[] = {0, 1, 2};
            const fmi2Integer order[] = {1, 1, 1};
            std::vector<double> value(4, sentinel);
            const size_t lines = run.logMark();
            EXPECT_EQ(fmi2GetRealOutputDerivatives(c, vr, row.nvr, order, value.data()), fmi2Error);
            EXPECT_EQ(value, row.after);
            EXPECT_EQ(run.linesSince(lines),
                      (std::vector<std::string>{
                          traceLine("fmi2GetRealOutputDerivatives: nvr= " + std::to_string(row.nvr)),
                          errorLine(noOutputDerivatives)}));
            EXPECT_EQ(stateOf(c), state);
        }
    }
}

// Both calls fail, but with different results: the usual refusal keeps the state, whereas a null
// array for a non-zero count is a bad argument and ends in StateError. The harmless call has to
// come first, because the second one changes the state that the first expects to find.
TEST(CoSimulationDerivatives, OutputDerivativesIntoNullAreRefusedOnlyWhenValuesAreAsked) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    const fmi2ValueReference vr[] = {0, 1};
    const fmi2Integer order[] = {1, 1};
    size_t lines = run.logMark();
    // With nvr = 0 there is nothing to write, so the null pointer is accepted and the call gets as
    // far as the general message. Logging is off by default here, which is why no trace line
    // precedes the error.
    EXPECT_EQ(fmi2GetRealOutputDerivatives(c, vr, 0, order, nullptr), fmi2Error);
    EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{errorLine(noOutputDerivatives)});
    EXPECT_EQ(stateOf(c), "StateStepComplete");

    lines = run.logMark();
    // Now two zeros would have to be stored, so the pointer check applies and its message replaces
    // the general one.
    EXPECT_EQ(fmi2GetRealOutputDerivatives(c, vr, 2, order, nullptr), fmi2Error);
    EXPECT_EQ(run.linesSince(lines),
              std::vector<std::string>{errorLine("fmi2GetRealOutputDerivatives: Invalid argument value[] = NULL.")});
    EXPECT_EQ(stateOf(c), "StateError");
}
