// The co-simulation step (fmi2DoStep with its step phase and error phase),
// the five status queries and fmi2CancelStep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "c_host_calls.h"
#include "run_fixture.h"
#include "sim_script.h"
#include "thread_runner.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using runFixture::errorLine;
using runFixture::illegalCallLine;
using runFixture::callMark;
using runFixture::javaCallsSince;
using runFixture::callTextsSince;
using runFixture::record;
using runFixture::stateOf;
using runFixture::traceLine;
using simScript::JavaCall;
using simScript::JavaText;

namespace {

// Copies straight out of the record instead of calling fmi2GetReal, so a test sees what the step
// itself left in reals, before a getter can change it. The caller must keep n within the
// instance's number of reals, because nothing here checks it.
std::vector<double> realsOf(fmi2Component c, size_t n) {
    const ComponentRecord& r = *static_cast<ComponentRecord*>(c);
    return std::vector<double>(r.reals, r.reals + n);
}

// A reference is the index into reals: n = 3 gives 0, 1, 2. Paired with markedValues(n), this
// fills reals from the start without gaps.
std::vector<fmi2ValueReference> firstReferences(size_t n) {
    std::vector<fmi2ValueReference> vr;
    for (size_t i = 0; i < n; ++i) vr.push_back(static_cast<fmi2ValueReference>(i));
    return vr;
}

// 100 + the reference, so that every position of reals is told apart.
std::vector<double> markedValues(size_t n) {
    std::vector<double> values;
    for (size_t i = 0; i < n; ++i) values.push_back(100.0 + static_cast<double>(i));
    return values;
}

// Returns the first match in call order, or null when the method was not called. The pointer goes
// into the caller's vector, so that vector has to be a named variable that outlives it, not the
// temporary that javaCallsSince returns.
const JavaCall* findCall(const std::vector<JavaCall>& calls, const std::string& method) {
    for (const JavaCall& call : calls) {
        if (call.method == method) return &call;
    }
    return nullptr;
}

// These are the texts of the two count queries that open a step. Tests list them in call order,
// inputs before outputs, and they hold only for an instance named "inst".
const std::string countInputs = R"(getProp("inst", "number_of_inputs"))";
const std::string countOutputs = R"(getProp("inst", "number_of_outputs"))";

} // namespace


// Follows one good step from end to end. With 2 outputs the reals are two output values, two
// copies and then the inputs, so the inputs start at 2 * 2 = 4 and the three of them hold 104, 105
// and 106.
TEST(Step, SuccessfulStepHandsTheInputBlockToJavaAndFetchesTheOutputs) {
    RunHost run;
    simScript::setProp("number_of_reals", "7");
    simScript::setProp("number_of_outputs", "2");
    simScript::setProp("number_of_inputs", "3");
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(run.setReals(c, firstReferences(7), markedValues(7)), fmi2OK);
    simScript::setData(std::vector<double>{7.5, -8.25});
    // Both marks are taken after set-up, so the calls and log lines of instantiation and
    // initialization stay out of the exact lists below.
    const size_t calls = callMark();
    const size_t lines = run.logMark();

    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2True), fmi2OK);

    // The order matters: the counts must be known before the input array can be cut out of reals,
    // and the outputs may be fetched only once the Java step has succeeded.
    EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs,
                                                   R"(doStepModel("inst", 0, 0.1, [104, 105, 106]))",
                                                   R"(getData("inst"))"));
    EXPECT_THAT(run.linesSince(lines), IsEmpty()) << "a successful step logs nothing with logging off";
    EXPECT_EQ(stateOf(c), "StateStepComplete");
    // The record keeps the point at which the step started, not 0.0 + 0.1.
    EXPECT_EQ(record(c).time, 0.0);
    // Together with the untouched copy block below, this shows that the step leaves the second
    // output block out of date and marks it so.
    EXPECT_EQ(record(c).valuesDirty, fmi2True);
    // The step fills the output block only; the copy block and the inputs
    // keep what they held.
    EXPECT_THAT(realsOf(c, 7), ElementsAre(7.5, -8.25, 102, 103, 104, 105, 106));

    // The host reads the new outputs from both output blocks.
    const fmi2ValueReference vr[] = {0, 1, 2, 3};
    fmi2Real value[4] = {};
    // References 2 and 3 still held 102 and 103 right after the step. Through the getter they
    // answer 7.5 and -8.25, the same as references 0 and 1.
    EXPECT_EQ(fmi2GetReal(c, vr, 4, value), fmi2OK);
    EXPECT_THAT(value, ElementsAre(7.5, -8.25, 7.5, -8.25));
}

// One step with its arguments, the log lines expected from it and the text of the Java call. lines
// stays empty when logging is off; javaStep has no place for the flag, since Java is not told
// about it.
struct TraceRow {
    fmi2Real point;
    fmi2Real size;
    fmi2Boolean flag;
    bool logging;
    std::vector<std::string> lines;
    std::string javaStep;
};

// The flag shows up in the trace and nowhere else. The row with flag 7 is there because a C host
// may pass any int as a boolean: whatever is not zero is traced as fmi2True. The very small and
// very large numbers pin the short exponent form, 1e-07 and 1e+06.
TEST(Step, TraceShowsTheArgumentsAndTheFlagChangesNothingElse) {
    RunHost run;
    const std::string prefix = "fmi2DoStep: currentCommunicationPoint = ";
    const TraceRow rows[] = {
        {0.0, 0.1, fmi2True, true,
         {traceLine(prefix + "0, communicationStepSize = 0.1, noSetFMUStatePriorToCurrentPoint = fmi2True")},
         R"(doStepModel("inst", 0, 0.1, [104]))"},
        {2.5, 0.25, fmi2False, true,
         {traceLine(prefix + "2.5, communicationStepSize = 0.25, noSetFMUStatePriorToCurrentPoint = fmi2False")},
         R"(doStepModel("inst", 2.5, 0.25, [104]))"},
        {1e-7, 1e6, 7, true,
         {traceLine(prefix + "1e-07, communicationStepSize = 1e+06, noSetFMUStatePriorToCurrentPoint = fmi2True")},
         R"(doStepModel("inst", 1e-07, 1e+06, [104]))"},
        {0.0, 0.1, fmi2True, false, {}, R"(doStepModel("inst", 0, 0.1, [104]))"},
    };
    for (const TraceRow& row : rows) {
        SCOPED_TRACE(row.lines.empty() ? "logging off" : row.lines[0]);
        // Each row gets its own instance, because logging is chosen at instantiation and the
        // recorded time must come from this row's step.
        fmi2Component c = run.initialized(InstantiateArgs().logging(row.logging));
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(run.setReals(c, firstReferences(5), markedValues(5)), fmi2OK);
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        EXPECT_EQ(fmi2DoStep(c, row.point, row.size, row.flag), fmi2OK);
        EXPECT_EQ(run.linesSince(lines), row.lines);
        // With the default counts the input block is the single value at index 4, which is why
        // each row expects [104].
        EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs, row.javaStep, R"(getData("inst"))"));
        EXPECT_EQ(stateOf(c), "StateStepComplete");
        EXPECT_EQ(record(c).time, row.point);
        run.freeInstance(c);
    }
}

// The refused size with the full log it must produce. The refusal is the last line in each row,
// after the trace if logging is on, and the loop below relies on lines not being empty.
struct StepSizeRow {
    fmi2Real size;
    bool logging;
    std::vector<std::string> lines;
};

// The size check comes after the trace but before the time is stored and before any call into
// Java. Negative zero is refused too, since -0.0 compares equal to 0, and the message keeps its
// sign: "-0.".
TEST(Step, NonPositiveStepSizeIsRefusedBeforeAnyJavaCall) {
    RunHost run;
    const double inf = std::numeric_limits<double>::infinity();
    const std::string refused = "fmi2DoStep: communication step size must be > 0. Fount ";
    const StepSizeRow rows[] = {
        {0.0, false, {errorLine(refused + "0.")}},
        {-0.0, false, {errorLine(refused + "-0.")}},
        {-0.1, false, {errorLine(refused + "-0.1.")}},
        {-inf, false, {errorLine(refused + "-inf.")}},
        {0.0, true,
         {traceLine("fmi2DoStep: currentCommunicationPoint = 0.5, communicationStepSize = 0, "
                    "noSetFMUStatePriorToCurrentPoint = fmi2False"),
          errorLine(refused + "0.")}},
    };
    for (const StepSizeRow& row : rows) {
        SCOPED_TRACE(row.lines.back());
        fmi2Component c = run.initialized(InstantiateArgs().logging(row.logging));
        ASSERT_NE(c, nullptr);
        // A good step at 0.3 comes first, so that the record holds a time that differs from the
        // 0.5 of the refused step. If the refused call stored its point, the check on time below
        // would see 0.5.
        ASSERT_EQ(fmi2DoStep(c, 0.3, 0.2, fmi2False), fmi2OK);
        const size_t calls = callMark();
        const size_t lines = run.logMark();

        // The refusal is logged even with logging off, because only the trace depends on that
        // setting.
        EXPECT_EQ(fmi2DoStep(c, 0.5, row.size, fmi2False), fmi2Error);
        EXPECT_EQ(run.linesSince(lines), row.lines);
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
        EXPECT_EQ(record(c).time, 0.3) << "time belongs to the last step that passed the step-size check";
        EXPECT_EQ(stateOf(c), "StateError");

        // The instance is out of the stepping state for good.
        const size_t again = run.logMark();
        // The size is valid this time, so the refusal can come only from the state that the first
        // error left. It is a different message, and no trace or size check comes before it.
        EXPECT_EQ(fmi2DoStep(c, 0.5, 0.1, fmi2False), fmi2Error);
        EXPECT_EQ(run.linesSince(again), std::vector<std::string>{illegalCallLine("fmi2DoStep")});
        // Still counted from the mark before the first refusal, so this covers both calls.
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
        run.freeInstance(c);
    }
}

// NaN is neither above nor below zero, and a check written as "size <= 0" lets it through where
// "!(size > 0)" would not. This test pins the first behaviour: rewriting the condition the other
// way round would change what a host gets.
TEST(Step, NanStepSizeGoesOnToTheJavaStep) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    const size_t calls = callMark();
    EXPECT_EQ(fmi2DoStep(c, 1.0, std::nan(""), fmi2False), fmi2OK);
    const std::vector<JavaCall> made = javaCallsSince(calls);
    // The two counts are at 0 and 1, the step at 2 and the output fetch at 3. The size is asserted
    // first because the entries are read by index.
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2].method, "doStepModel");
    ASSERT_EQ(made[2].args.size(), 4u);
    EXPECT_EQ(made[2].args[1], simScript::javaReal(1.0));
    // NaN is not equal to itself, so this argument cannot be compared with javaReal like the one
    // before it and is tested through its real field.
    EXPECT_TRUE(std::isnan(made[2].args[2].real)) << simScript::describe(made[2]);
    EXPECT_EQ(made[3].method, "getData");
    EXPECT_EQ(record(c).time, 1.0);
    EXPECT_EQ(stateOf(c), "StateStepComplete");
}

// reals is fixed when the instance is made, while outputs and inputs are the property texts that
// the step reads. A JavaText without a value stands for a Java null. expected is the input array
// that must reach doStepModel.
struct InputBlockRow {
    const char* reals;
    JavaText outputs;
    JavaText inputs;
    std::vector<double> expected;
};

// The array starts at 2 * outputs and has inputs elements. For "4", "0", "2" that is index 0 and
// 1, so 100 and 101; for "3", "1", "1" it is index 2, so 102. Count texts are read leniently: "
// 1x" and " +1 apples" both count as 1, and text without a leading number counts as 0. Zero,
// negative, unreadable and null input counts all give an empty array, not a failure.
TEST(Step, InputArrayIsTheBlockBehindBothOutputBlocks) {
    RunHost run;
    const InputBlockRow rows[] = {
        {"7", "2", "3", {104, 105, 106}},
        {"4", "0", "2", {100, 101}},
        {"3", "1", "1", {102}},
        {"6", " 1x", "2", {102, 103}},
        {"5", "2", " +1 apples", {104}},
        {"5", "2", "0", {}},
        {"5", "2", "-3", {}},
        {"5", "2", "abc", {}},
        {"5", "2", "", {}},
        {"5", "2", std::nullopt, {}},
    };
    for (const InputBlockRow& row : rows) {
        SCOPED_TRACE(std::string("reals ") + row.reals + ", outputs '" + row.outputs.value_or("<null>") +
                     "', inputs '" + row.inputs.value_or("<null>") + "'");
        simScript::setProp("number_of_reals", row.reals);
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        // Every position is filled, so an array cut from the wrong place shows values that tell
        // where it was taken from.
        const size_t n = static_cast<size_t>(std::stoi(row.reals));
        ASSERT_EQ(run.setReals(c, firstReferences(n), markedValues(n)), fmi2OK);
        // The counts are set only now, after set-up and setReals, so it is the step that reads
        // them.
        simScript::setProp("number_of_outputs", row.outputs);
        simScript::setProp("number_of_inputs", row.inputs);
        const size_t calls = callMark();

        EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
        const std::vector<JavaCall> made = javaCallsSince(calls);
        const JavaCall* step = findCall(made, "doStepModel");
        // Asserted because step is dereferenced next; made stays alive to the end of the loop
        // body, which keeps the pointer valid.
        ASSERT_NE(step, nullptr);
        ASSERT_EQ(step->args.size(), 4u);
        EXPECT_EQ(step->args[3], simScript::javaReals(row.expected));
        run.freeInstance(c);
    }
}

// Neither the counts nor the array may be cached between steps. The first step sends indices 4 to
// 6, [1, 2, 3]; after the count drops to 1 the second sends index 4 alone, [9], although indices 5
// and 6 still hold values.
TEST(Step, EveryStepAsksTheCountsAgainAndBuildsAFreshInputArray) {
    RunHost run;
    simScript::setProp("number_of_reals", "7");
    simScript::setProp("number_of_inputs", "3");
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(run.setReals(c, {4, 5, 6}, {1.0, 2.0, 3.0}), fmi2OK);
    const size_t calls = callMark();
    ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);

    simScript::setProp("number_of_inputs", "1");
    ASSERT_EQ(run.setReals(c, {4}, {9.0}), fmi2OK);
    ASSERT_EQ(fmi2DoStep(c, 0.1, 0.1, fmi2False), fmi2OK);

    std::vector<std::string> steps;
    for (const JavaCall& call : javaCallsSince(calls)) {
        if (call.method == "doStepModel") steps.push_back(simScript::describe(call));
    }
    EXPECT_THAT(steps, ElementsAre(R"(doStepModel("inst", 0, 0.1, [1, 2, 3]))",
                                   R"(doStepModel("inst", 0.1, 0.1, [9]))"));
    // Starts at a time that no step here has, so an answer that writes nothing would be noticed.
    fmi2Real last = -1.0;
    EXPECT_EQ(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
    EXPECT_EQ(last, 0.1) << "the start of the latest step, not its end";
}

// One way for the Java step to fail. throws picks between an exception and a plain false answer,
// reason is what getLasterror will return, and line is the whole log expected from it.
struct FailureRow {
    const char* label;
    bool throws;
    JavaText reason;
    std::string line;
};

// An exception and a false answer end the same way: the reason is fetched with getLasterror and
// logged, and the exception's own message does not reach the host's log. A reason with percent
// signs must arrive unchanged, so it may be passed to the variadic logger only as text already
// formatted or as an argument, not as the format. A null reason is logged like an empty one.
TEST(Step, FailedJavaStepLogsTheJavaReasonAndLeavesTheOutputs) {
    RunHost run;
    const FailureRow rows[] = {
        {"answers false", false, "solver diverged at t=0.1", errorLine("Error: solver diverged at t=0.1")},
        {"reason with directives", false, "100% %s %d %n", errorLine("Error: 100% %s %d %n")},
        {"empty reason", false, "", errorLine("Error: ")},
        {"null reason", false, std::nullopt, errorLine("Error: ")},
        {"throws", true, "thrown away", errorLine("Error: thrown away")},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.label);
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        simScript::setData(std::vector<double>{3.5, 4.5});
        // This good step puts 3.5 and 4.5 into the outputs, the values that must survive the
        // failure.
        ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
        ASSERT_EQ(run.setReals(c, {4}, {0.75}), fmi2OK);

        // Java now has new outputs ready. If the failed step fetched them all the same, the
        // outputs would turn into 8 and 9.
        simScript::setData(std::vector<double>{8.0, 9.0});
        simScript::setLastError(row.reason);
        if (row.throws) {
            simScript::throwFrom("doStepModel", "step blew up");
        } else {
            simScript::setAnswer("doStepModel", false);
        }
        // Takes away the error text gathered so far, so that the check after the step looks at the
        // text of this step.
        simScript::takeErr();
        const size_t calls = callMark();
        const size_t lines = run.logMark();

        EXPECT_EQ(fmi2DoStep(c, 0.1, 0.1, fmi2False), fmi2Error);
        // The list ends with getLasterror where a good step has getData: four calls on either
        // path.
        EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs,
                                                       R"(doStepModel("inst", 0.1, 0.1, [0.75]))",
                                                       "getLasterror()"));
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{row.line});
        EXPECT_EQ(stateOf(c), "StateError");
        // The time is stored before Java is asked, so it moves to 0.1 even though the step fails.
        // Only the size check and the state check come earlier.
        EXPECT_EQ(record(c).time, 0.1);
        EXPECT_THAT(realsOf(c, 2), ElementsAre(3.5, 4.5)) << "no outputs are fetched after a failed step";
        if (row.throws) {
            EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: step blew up"));
            // Scripted behaviour outlasts the instance, so each row has to undo what it set before
            // the next one starts.
            simScript::stopThrowing("doStepModel");
        }

        // StateError: no more steps or status queries, but the getters answer
        // the outputs of the last successful step.
        const size_t after = run.logMark();
        EXPECT_EQ(fmi2DoStep(c, 0.2, 0.1, fmi2False), fmi2Error);
        fmi2Status status = fmi2OK;
        EXPECT_EQ(fmi2GetStatus(c, fmi2DoStepStatus, &status), fmi2Error);
        EXPECT_EQ(run.linesSince(after),
                  (std::vector<std::string>{illegalCallLine("fmi2DoStep"), illegalCallLine("fmi2GetStatus")}));
        const fmi2ValueReference vr[] = {0, 1};
        fmi2Real value[2] = {};
        EXPECT_EQ(fmi2GetReal(c, vr, 2, value), fmi2OK);
        EXPECT_THAT(value, ElementsAre(3.5, 4.5));
        // The failed step made exactly four calls, so adding 4 to its mark skips them and looks
        // only at what came after it.
        for (const JavaCall& call : javaCallsSince(calls + 4)) {
            EXPECT_NE(call.method, "doStepModel");
            EXPECT_NE(call.method, "getData") << "a getter after the failure fetches nothing";
        }

        simScript::setAnswer("doStepModel", true);
        run.freeInstance(c);
    }
}

// The two exceptions are treated differently. Without counts the step goes on with both taken as
// 0, which gives an empty input array. Without outputs the call fails, even though doStepModel has
// already run.
TEST(Step, AnExceptionOfTheCountsIsClearedAndOneOfTheOutputsFailsTheStep) {
    RunHost run;
    {
        SCOPED_TRACE("getProp throws");
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        simScript::throwFrom("getProp", "no counts today");
        simScript::takeErr();
        const size_t calls = callMark();
        EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
        // An exception from the first count does not stop the second from being asked. It has to
        // be cleared in between, because JNI allows hardly any calls while one is pending.
        EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs,
                                                       R"(doStepModel("inst", 0, 0.1, []))", R"(getData("inst"))"));
        EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: no counts today"));
        EXPECT_EQ(stateOf(c), "StateStepComplete");
        simScript::stopThrowing("getProp");
        run.freeInstance(c);
    }
    {
        SCOPED_TRACE("getData throws");
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        // Known values in the output block, so that a partial or zeroing write by the failed fetch
        // would show.
        ASSERT_EQ(run.setReals(c, {0, 1}, {11.0, 12.0}), fmi2OK);
        simScript::throwFrom("getData", "no outputs today");
        simScript::setLastError(std::string("getData of instance 'inst': no outputs"));
        simScript::takeErr();
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        // The step itself went through, but the host would read stale outputs.
        EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2Error);
        EXPECT_THAT(callTextsSince(calls),
                    ElementsAre(countInputs, countOutputs, R"(doStepModel("inst", 0, 0.1, [0]))", R"(getData("inst"))",
                                "getLasterror()"));
        EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: no outputs today"));
        EXPECT_THAT(run.linesSince(lines),
                    ElementsAre("fmi2Error logError 'inst': Error: getData of instance 'inst': no outputs"));
        EXPECT_EQ(stateOf(c), "StateError");
        EXPECT_THAT(realsOf(c, 2), ElementsAre(11.0, 12.0));
        // The mark reads fmi2True although the fetch brought nothing and the output block still
        // holds 11 and 12.
        EXPECT_EQ(record(c).valuesDirty, fmi2True);
        simScript::stopThrowing("getData");
        run.freeInstance(c);
    }
}

// Count texts that are readable as such but describe an input block that does not fit. Both fields
// must have a value, since the trace below dereferences them.
struct OversizeRow {
    JavaText outputs;
    JavaText inputs;
};

// The block must lie within 0 to 5. Outputs 2 with inputs 2 would end at 4 + 2 = 6, and outputs -1
// would start at -2. The largest int is there for overflow: doubled in 32 bits, 2147483647 wraps
// to -2, and added to a start of 2 it wraps to a negative end, so the bounds have to be checked
// without trusting such a sum.
TEST(Step, InputBlockReachingOutsideTheRealsFailsTheStepWithoutJavaStep) {
    RunHost run;
    // Five reals, fixed at instantiation; the counts change only afterwards.
    const OversizeRow rows[] = {
        {"2", "2"}, {"0", "6"}, {"-1", "1"}, {"-3", "2"}, {"2147483647", "1"}, {"1", "2147483647"}, {"99999999999", "1"},
    };
    for (const OversizeRow& row : rows) {
        SCOPED_TRACE("outputs " + *row.outputs + ", inputs " + *row.inputs);
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        simScript::setProp("number_of_outputs", row.outputs);
        simScript::setProp("number_of_inputs", row.inputs);
        simScript::setLastError("counts out of step");
        const size_t calls = callMark();
        const size_t lines = run.logMark();

        EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2Error);
        // The counts are asked, then the reason; doStepModel is not reached, so Java's model does
        // not move on when the inputs cannot be passed.
        EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs, "getLasterror()"));
        EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{errorLine("Error: counts out of step")});
        EXPECT_EQ(stateOf(c), "StateError");
        run.freeInstance(c);
    }
}

// A thread that the Java VM does not know must be attached for the call and detached at its end,
// on the failing path as well as on the good one. A return that skipped the detach would show in
// detachedAfter.
TEST(Step, UnknownThreadIsAttachedOnceForTheStepAndItsReasonAndEndsDetached) {
    RunHost run;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing step" : "successful step");
        fmi2Component c = run.initialized();
        ASSERT_NE(c, nullptr);
        simScript::setAnswer("doStepModel", !fails);
        const size_t calls = callMark();
        // Starts as fmi2Fatal, which neither path returns, so a call that did not run cannot pass
        // for a result.
        fmi2Status status = fmi2Fatal;
        const ThreadRun thread = runOnUnknownThread([&] { status = fmi2DoStep(c, 0.0, 0.1, fmi2False); });
        EXPECT_TRUE(thread.unknownBefore);
        EXPECT_TRUE(thread.detachedAfter);
        EXPECT_EQ(status, fails ? fmi2Error : fmi2OK);

        const std::vector<JavaCall> made = javaCallsSince(calls);
        ASSERT_EQ(made.size(), 4u);
        EXPECT_EQ(made[3].method, fails ? "getLasterror" : "getData");
        for (const JavaCall& call : made) {
            EXPECT_NE(call.threadName, "main") << call.method;
        }
        // One attachment for the whole call: the Java side keeps its last
        // error per Java thread, which a new attachment would not be.
        for (const JavaCall& call : made) EXPECT_EQ(call.threadId, made[0].threadId) << call.method;
        simScript::setAnswer("doStepModel", true);
        run.freeInstance(c);
    }
}

// The counterpart of the unknown thread: here the host did the attaching, so the library has to
// leave it in place. Detaching would take the host's own JNI environment away from under it.
TEST(Step, HostAttachedThreadStaysAttachedThroughAFailingStep) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    simScript::setAnswer("doStepModel", false);
    const size_t calls = callMark();
    fmi2Status status = fmi2OK;
    const AttachedThreadRun thread = runOnHostAttachedThread([&] { status = fmi2DoStep(c, 0.0, 0.1, fmi2False); });
    EXPECT_TRUE(thread.attachedAfter);
    EXPECT_EQ(status, fmi2Error);
    const std::vector<JavaCall> made = javaCallsSince(calls);
    ASSERT_EQ(made.size(), 4u);
    // The name and id stay those of the host's attachment for all four calls, so the library did
    // not put an attachment of its own in between.
    for (const JavaCall& call : made) {
        EXPECT_EQ(call.threadName, "host-attached") << call.method;
        EXPECT_EQ(call.threadId, made[0].threadId) << call.method;
    }
}

// ---- The status queries and fmi2CancelStep ----------------------------------

namespace {

// Both tables are indexed by the integer value of the kind, so their order must follow
// fmi2StatusKind, from fmi2DoStepStatus at 0 to fmi2Terminated at 3.
const char* const kindNames[] = {"fmi2DoStepStatus", "fmi2PendingStatus", "fmi2LastSuccessfulTime",
                                 "fmi2Terminated"};
// The first two kinds speak of fmi2Pending and the last two of fmi2Discard. The text names the
// kind, not the query function, which is put in front where the line is built.
const char* const kindMessages[] = {
    "Can be called with fmi2DoStepStatus when fmi2DoStep returned fmi2Pending. This is not the case.",
    "Can be called with fmi2PendingStatus when fmi2DoStep returned fmi2Pending. This is not the case.",
    "Can be called with fmi2LastSuccessfulTime when fmi2DoStep returned fmi2Discard. This is not the case.",
    "Can be called with fmi2Terminated when fmi2DoStep returned fmi2Discard. This is not the case.",
};

// A status query with a value of its own type; untouched tells whether the
// value still holds what it held before the call. The kind goes through the
// C host's calls, so that any int reaches the library as a C host passes it.
struct Query {
    // Has to be the exact name of the C function, because it is used to build the expected trace
    // and error lines and to pick the answered pairs.
    std::string name;
    std::function<fmi2Status(fmi2Component, int kind, bool& untouched)> call;
};

// Each entry gives its variable a start value that a real answer would hardly have, makes the call
// and compares afterwards. This lets the tests below treat the five functions alike in spite of
// their different value types.
std::vector<Query> queries() {
    return {
        {"fmi2GetStatus",
         [](fmi2Component c, int s, bool& untouched) {
             fmi2Status v = fmi2Pending;
             const fmi2Status result = cHostGetStatus(c, s, &v);
             untouched = v == fmi2Pending;
             return result;
         }},
        {"fmi2GetRealStatus",
         [](fmi2Component c, int s, bool& untouched) {
             fmi2Real v = -123.5;
             const fmi2Status result = cHostGetRealStatus(c, s, &v);
             untouched = v == -123.5;
             return result;
         }},
        {"fmi2GetIntegerStatus",
         [](fmi2Component c, int s, bool& untouched) {
             fmi2Integer v = -77;
             const fmi2Status result = cHostGetIntegerStatus(c, s, &v);
             untouched = v == -77;
             return result;
         }},
        {"fmi2GetBooleanStatus",
         [](fmi2Component c, int s, bool& untouched) {
             // Neither fmi2True nor fmi2False, so that writing either of them is noticed.
             fmi2Boolean v = 5;
             const fmi2Status result = cHostGetBooleanStatus(c, s, &v);
             untouched = v == 5;
             return result;
         }},
        {"fmi2GetStringStatus",
         [](fmi2Component c, int s, bool& untouched) {
             const char* const sentinel = "sentinel";
             fmi2String v = sentinel;
             const fmi2Status result = cHostGetStringStatus(c, s, &v);
             // Compares the pointers, not the texts: a write of another string with the same
             // characters would still count as touched.
             untouched = v == sentinel;
             return result;
         }},
    };
}

// The two kinds that are answered rather than reported unavailable.
bool answered(const std::string& query, int kind) {
    return (query == "fmi2GetRealStatus" && kind == fmi2LastSuccessfulTime) ||
           (query == "fmi2GetBooleanStatus" && kind == fmi2Terminated);
}

} // namespace


// Five queries times four kinds make 20 pairs, of which the two answered ones are skipped. The
// remaining 18 are tried with logging on and off, after a step and again after fmi2Terminate.
TEST(StatusQuery, UnavailableStatusIsDiscardedWithTheMessageOfItsKind) {
    RunHost run;
    for (const bool logging : {true, false}) {
        for (const bool terminated : {false, true}) {
            fmi2Component c = run.initialized(InstantiateArgs().logging(logging));
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
            if (terminated) {
            ASSERT_EQ(fmi2Terminate(c), fmi2OK);
        }
            // Read once, as one instance serves all the queries: a discarded query must leave the
            // state alone, or the next one would be refused.
            const std::string state = stateOf(c);
            for (const Query& query : queries()) {
                for (int kind = 0; kind < 4; ++kind) {
                    if (answered(query.name, kind)) continue;
                    SCOPED_TRACE(query.name + "(" + kindNames[kind] + ") in " + state +
                                 (logging ? ", logging on" : ", logging off"));
                    const size_t calls = callMark();
                    const size_t lines = run.logMark();
                    bool untouched = false;
                    EXPECT_EQ(query.call(c, kind, untouched), fmi2Discard);
                    EXPECT_TRUE(untouched);
                    std::vector<std::string> expected;
                    // The trace appears only with logging on, while the error line is expected in
                    // both cases, and after the trace.
                    if (logging) expected.push_back(traceLine(query.name + ": fmi2StatusKind = " + kindNames[kind]));
                    expected.push_back(errorLine(query.name + ": " + kindMessages[kind]));
                    EXPECT_EQ(run.linesSince(lines), expected);
                    EXPECT_EQ(stateOf(c), state) << "an unavailable status changes no state";
                    EXPECT_THAT(callTextsSince(calls), IsEmpty());
                }
            }
            run.freeInstance(c);
        }
    }
}

// A kind that is not one of the four must not be used as an index into the messages. The values
// sit just outside the range, 4 and -1, and at both ends of int, where a check on one side only
// would fail.
TEST(StatusQuery, KindOutsideTheFourIsDiscardedWithoutAKindMessage) {
    RunHost run;
    for (const bool logging : {false, true}) {
        fmi2Component c = run.initialized(InstantiateArgs().logging(logging));
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
        for (const Query& query : queries()) {
            for (const int kind : {4, 5, 1000, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
                SCOPED_TRACE(query.name + " with kind " + std::to_string(kind) +
                             (logging ? ", logging on" : ", logging off"));
                const size_t lines = run.logMark();
                bool untouched = false;
                EXPECT_EQ(query.call(c, kind, untouched), fmi2Discard);
                EXPECT_TRUE(untouched);
                const std::vector<LogRecord> all = run.host.logger.records();
                // The mark is the number of records there were before the call, so it serves as an
                // offset into the full list.
                const std::vector<LogRecord> made(all.begin() + static_cast<std::ptrdiff_t>(lines), all.end());
                // At most the trace of the call; no message at fmi2Error.
                ASSERT_EQ(made.size(), logging ? 1u : 0u);
                if (logging) {
                    EXPECT_EQ(made[0].status, fmi2OK);
                    EXPECT_EQ(made[0].category, "logFmiCall");
                    // With no name to print, the trace shows the number itself, for example
                    // "fmi2StatusKind = -1".
                    EXPECT_EQ(made[0].text, query.name + ": fmi2StatusKind = " + std::to_string(kind));
                }
                EXPECT_EQ(stateOf(c), "StateStepComplete");
            }
        }
        run.freeInstance(c);
    }
}

// The run starts at 2.0 rather than 0, so that a time that is merely zero is not mistaken for the
// start time.
TEST(StatusQuery, LastSuccessfulTimeIsTheStartOfTheLatestStep) {
    RunHost run;
    fmi2Component c = run.initialized(InstantiateArgs().logging(true), 2.0);
    ASSERT_NE(c, nullptr);
    // Uses EXPECT throughout, because the ASSERT macros return without a value and do not compile
    // in a lambda that returns one.
    auto lastSuccessfulTime = [&] {
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        fmi2Real value = -1.0;
        EXPECT_EQ(fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &value), fmi2OK);
        EXPECT_THAT(run.linesSince(lines), IsEmpty()) << "the answered query traces nothing";
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
        return value;
    };
    EXPECT_EQ(lastSuccessfulTime(), 2.0) << "before any step: the start time that set-up left";
    ASSERT_EQ(fmi2DoStep(c, 2.0, 0.5, fmi2False), fmi2OK);
    // The first step ends at 2.5, so an answer of 2.0 already rules out that the end is reported.
    // The second step, from 2.5 to 3.0, shows that the value moves on.
    EXPECT_EQ(lastSuccessfulTime(), 2.0);
    ASSERT_EQ(fmi2DoStep(c, 2.5, 0.5, fmi2False), fmi2OK);
    EXPECT_EQ(lastSuccessfulTime(), 2.5);
    ASSERT_EQ(fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(lastSuccessfulTime(), 2.5);
}

// The answer is fmi2False even after fmi2Terminate, so a host cannot use this query to learn that
// it has terminated the instance. Like the last successful time, it is answered without a trace.
TEST(StatusQuery, TerminatedIsAnsweredFalse) {
    RunHost run;
    fmi2Component c = run.initialized(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
    for (const bool terminated : {false, true}) {
        if (terminated) {
            ASSERT_EQ(fmi2Terminate(c), fmi2OK);
        }
        SCOPED_TRACE(stateOf(c));
        const size_t calls = callMark();
        const size_t lines = run.logMark();
        // Starts as fmi2True, so the fmi2False below must have been written by the call.
        fmi2Boolean value = fmi2True;
        EXPECT_EQ(fmi2GetBooleanStatus(c, fmi2Terminated, &value), fmi2OK);
        EXPECT_EQ(value, fmi2False);
        EXPECT_THAT(run.linesSince(lines), IsEmpty());
        EXPECT_THAT(callTextsSince(calls), IsEmpty());
    }
    EXPECT_EQ(stateOf(c), "StateTerminated");
}

// Runs all 20 pairs of query and kind through the state check, so the answered kinds are bound to
// the same states as the unavailable ones.
TEST(StatusQuery, QueriesAnswerOnlyInTheSteppingAndTerminatedStates) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    // StateStepComplete, StateStepInProgress, StateStepFailed, StateTerminated.
    const StateMask queryStates = 0x2E0;
    for (const Query& query : queries()) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(query.name + "(" + kindNames[kind] + ")");
            run.expectAllowedStates(c, query.name, queryStates, [&] {
                bool untouched = false;
                const fmi2Status status = query.call(c, kind, untouched);
                // In an allowed state a query gives fmi2OK or fmi2Discard, so fmi2Error here means
                // that the state refused it.
                if (status == fmi2Error) {
                    EXPECT_TRUE(untouched) << "a refused query writes no value";
                }
                return status;
            });
        }
    }
}

// Being accepted does not mean succeeding: fmi2CancelStep answers fmi2Error in StateStepInProgress
// too, only with a message of its own in place of the illegal-call line.
TEST(Step, DoStepAndCancelStepAreAcceptedOnlyInTheirStates) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    run.expectAllowedStates(c, "fmi2DoStep", StateStepComplete, [&] { return fmi2DoStep(c, 0.0, 0.1, fmi2False); });
    run.expectAllowedStates(c, "fmi2CancelStep", StateStepInProgress, [&] { return fmi2CancelStep(c); });
}


// By the time fmi2DoStep returns, the instance is in StateStepComplete, so cancelling comes too
// late and puts it into StateError. fmi2Reset leads out of that state again, and neither call goes
// to Java.
TEST(CancelStep, AfterAStepItIsAnIllegalCallThatResetLeaves) {
    RunHost run;
    fmi2Component c = run.initialized(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
    const size_t calls = callMark();
    const size_t lines = run.logMark();
    EXPECT_EQ(fmi2CancelStep(c), fmi2Error);
    // Logging is on, yet there is no trace line: the state is checked before the call is traced.
    EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{illegalCallLine("fmi2CancelStep")});
    EXPECT_EQ(stateOf(c), "StateError");
    EXPECT_EQ(fmi2Reset(c), fmi2OK);
    EXPECT_EQ(stateOf(c), "StateInstantiated");
    EXPECT_THAT(callTextsSince(calls), IsEmpty());
}

TEST(CancelStep, InAStepInProgressItRefusesAndKeepsTheState) {
    RunHost run;
    fmi2Component c = run.initialized(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    // No function enters this state: a step is always finished when
    // fmi2DoStep returns. Set it so the refusal itself can be seen.
    record(c).state = StateStepInProgress;
    const size_t lines = run.logMark();
    // This refusal differs from the illegal call above: the state check passes, so the call is
    // traced first, and the state stays as it was.
    EXPECT_EQ(fmi2CancelStep(c), fmi2Error);
    EXPECT_EQ(run.linesSince(lines),
              (std::vector<std::string>{
                  traceLine("fmi2CancelStep"),
                  errorLine("fmi2CancelStep: Can be called when fmi2DoStep returned fmi2Pending. This is not the case.")}));
    EXPECT_EQ(stateOf(c), "StateStepInProgress");
    // Takes back the forced state, so that whatever happens to the instance afterwards finds it in
    // the state its real calls led to.
    record(c).state = StateStepComplete;
}

// ---- A simulation class that lacks one of the step's methods ---------------


TEST(WithoutDoStepModel, StepFailsWithTheJavaReasonAndTheThreadEndsDetached) {
    // The body does not take the method away itself; the expectations hold only with a simulation
    // class that has no doStepModel. The counts are still asked, and the absent method then ends
    // like a false answer, with the reason fetched and logged.
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    simScript::setLastError("no step method here");
    const size_t calls = callMark();
    const size_t lines = run.logMark();
    fmi2Status status = fmi2OK;
    const ThreadRun thread = runOnUnknownThread([&] { status = fmi2DoStep(c, 0.0, 0.1, fmi2False); });
    EXPECT_EQ(status, fmi2Error);
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs, "getLasterror()"));
    EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{errorLine("Error: no step method here")});
    EXPECT_EQ(stateOf(c), "StateError");
}


// The step itself fails in the usual way here, and only the reason cannot be fetched. The host
// still gets one error line, with nothing after "Error: ", and the thread must be detached on this
// path as well.
TEST(WithoutGetLasterror, FailedStepLogsAnEmptyReasonAndTheThreadEndsDetached) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    simScript::setAnswer("doStepModel", false);
    const size_t calls = callMark();
    const size_t lines = run.logMark();
    fmi2Status status = fmi2OK;
    const ThreadRun thread = runOnUnknownThread([&] { status = fmi2DoStep(c, 0.0, 0.1, fmi2False); });
    EXPECT_EQ(status, fmi2Error);
    EXPECT_TRUE(thread.detachedAfter);
    // Three calls rather than four: the list ends with the failed step, since there is no
    // getLasterror to call.
    EXPECT_THAT(callTextsSince(calls),
                ElementsAre(countInputs, countOutputs, R"(doStepModel("inst", 0, 0.1, [0]))"));
    EXPECT_EQ(run.linesSince(lines), std::vector<std::string>{errorLine("Error: ")});
    EXPECT_EQ(stateOf(c), "StateError");
}


// An absent getData is not an error, unlike one that throws: the step returns fmi2OK and the host
// goes on reading 11 and 12.
TEST(WithoutGetData, SuccessfulStepKeepsTheOutputsItCannotFetch) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(run.setReals(c, {0, 1}, {11.0, 12.0}), fmi2OK);
    // Cleared by hand, so that the fmi2True found afterwards can come only from the step.
    record(c).valuesDirty = fmi2False;
    const size_t calls = callMark();
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
    EXPECT_THAT(callTextsSince(calls), ElementsAre(countInputs, countOutputs, R"(doStepModel("inst", 0, 0.1, [0]))"));
    EXPECT_THAT(realsOf(c, 2), ElementsAre(11.0, 12.0));
    EXPECT_EQ(record(c).valuesDirty, fmi2True) << "the outputs count as refreshed even when nothing came";
    EXPECT_EQ(stateOf(c), "StateStepComplete");
}


// With no getProp neither count can be asked, so both are taken as 0 and Java gets [], the same as
// when getProp throws. The difference is in the call list, which starts directly with doStepModel.
TEST(WithoutGetProp, StepHandsJavaAnEmptyInputArray) {
    RunHost run;
    fmi2Component c = run.initialized();
    ASSERT_NE(c, nullptr);
    const size_t calls = callMark();
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2OK);
    EXPECT_THAT(callTextsSince(calls), ElementsAre(R"(doStepModel("inst", 0, 0.1, []))", R"(getData("inst"))"));
    EXPECT_EQ(stateOf(c), "StateStepComplete");
}
