// Every exported function that takes a component refuses a NULL one with
// fmi2Error (fmi2FreeInstance simply returns), before any other check and
// without a Java call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fmi2Functions.h"
#include "sim_script.h"

namespace {

// Each row pairs an exported function's name with a callable that invokes it on a null component,
// and one parameterized test body runs every row. That body checks the returned status and then
// the list of Java methods recorded by simScript. The rows share the namespace-scope arguments
// below, so anything a call wrote there would carry over into later rows. fmi2FreeInstance has a
// plain test of its own, because it returns no status and so doesn't fit the row type.
struct NullCall {
    const char* function;
    // Runs only when the test body invokes it, not while the rows are being registered. The
    // lambdas need no captures because they name only namespace-scope variables and their own
    // locals.
    std::function<fmi2Status()> call;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NullCall. Without it, a failing row would be printed as the raw bytes of the struct.
void PrintTo(const NullCall& k, std::ostream* os) { *os << k.function; }

class NullComponent : public ::testing::TestWithParam<NullCall> {};

// Arguments that would pass every check of the functions but the component's.
const fmi2ValueReference vr[] = {0};
// Serves as input for the setters and as output for the getters; fmi2GetDirectionalDerivative gets
// it for both roles at once. Its single element matches the count of 1 in those calls, so a larger
// count needs a larger array.
fmi2Real reals[] = {0.0};
fmi2Integer integers[] = {0};
fmi2Boolean booleans[] = {fmi2False};
fmi2String strings[] = {"x"};
// Must remain an array: the serialization rows pass sizeof bytes, which is 8 here but would be the
// size of a pointer if this became one.
fmi2Byte bytes[8] = {};
fmi2FMUstate state = nullptr;
size_t size = 0;
fmi2Status status = fmi2OK;
// fmi2CompletedIntegratorStep receives this address for both of its outputs, so the row could not
// tell the two apart.
fmi2Boolean flag = fmi2False;
fmi2EventInfo eventInfo{};
const fmi2Integer orders[] = {1};
const fmi2Component none = nullptr;

} // namespace

TEST_P(NullComponent, IsAnErrorWithoutJavaCall) {
    EXPECT_EQ(GetParam().call(), fmi2Error);
    // Read after the call, so it covers whatever the call recorded. The test doesn't reset the
    // list itself and therefore relies on it being empty on entry.
    EXPECT_THAT(simScript::methods(), ::testing::IsEmpty());
}

// The last argument names each test after its row, for example
// EveryFunction/NullComponent.IsAnErrorWithoutJavaCall/fmi2Reset. Names must therefore be unique
// and hold only letters, digits and underscores. The list is kept by hand: a newly exported
// function is covered only once it has a row here.
INSTANTIATE_TEST_SUITE_P(
    EveryFunction, NullComponent,
    ::testing::Values(
        NullCall{"fmi2SetDebugLogging", [] { return fmi2SetDebugLogging(none, fmi2True, 0, nullptr); }},
        NullCall{"fmi2SetupExperiment",
                 [] { return fmi2SetupExperiment(none, fmi2False, 0.0, 0.0, fmi2False, 1.0); }},
        NullCall{"fmi2EnterInitializationMode", [] { return fmi2EnterInitializationMode(none); }},
        NullCall{"fmi2ExitInitializationMode", [] { return fmi2ExitInitializationMode(none); }},
        NullCall{"fmi2Terminate", [] { return fmi2Terminate(none); }},
        NullCall{"fmi2Reset", [] { return fmi2Reset(none); }},
        NullCall{"fmi2GetReal", [] { return fmi2GetReal(none, vr, 1, reals); }},
        NullCall{"fmi2GetInteger", [] { return fmi2GetInteger(none, vr, 1, integers); }},
        NullCall{"fmi2GetBoolean", [] { return fmi2GetBoolean(none, vr, 1, booleans); }},
        NullCall{"fmi2GetString", [] { return fmi2GetString(none, vr, 1, strings); }},
        NullCall{"fmi2SetReal", [] { return fmi2SetReal(none, vr, 1, reals); }},
        NullCall{"fmi2SetInteger", [] { return fmi2SetInteger(none, vr, 1, integers); }},
        NullCall{"fmi2SetBoolean", [] { return fmi2SetBoolean(none, vr, 1, booleans); }},
        NullCall{"fmi2SetString", [] { return fmi2SetString(none, vr, 1, strings); }},
        NullCall{"fmi2GetFMUstate", [] { return fmi2GetFMUstate(none, &state); }},
        NullCall{"fmi2SetFMUstate", [] { return fmi2SetFMUstate(none, state); }},
        NullCall{"fmi2FreeFMUstate", [] { return fmi2FreeFMUstate(none, &state); }},
        NullCall{"fmi2SerializedFMUstateSize", [] { return fmi2SerializedFMUstateSize(none, state, &size); }},
        NullCall{"fmi2SerializeFMUstate", [] { return fmi2SerializeFMUstate(none, state, bytes, sizeof bytes); }},
        NullCall{"fmi2DeSerializeFMUstate",
                 [] { return fmi2DeSerializeFMUstate(none, bytes, sizeof bytes, &state); }},
        NullCall{"fmi2GetDirectionalDerivative",
                 [] { return fmi2GetDirectionalDerivative(none, vr, 1, vr, 1, reals, reals); }},
        NullCall{"fmi2EnterEventMode", [] { return fmi2EnterEventMode(none); }},
        NullCall{"fmi2NewDiscreteStates", [] { return fmi2NewDiscreteStates(none, &eventInfo); }},
        NullCall{"fmi2EnterContinuousTimeMode", [] { return fmi2EnterContinuousTimeMode(none); }},
        NullCall{"fmi2CompletedIntegratorStep",
                 [] { return fmi2CompletedIntegratorStep(none, fmi2True, &flag, &flag); }},
        NullCall{"fmi2SetTime", [] { return fmi2SetTime(none, 0.0); }},
        NullCall{"fmi2SetContinuousStates", [] { return fmi2SetContinuousStates(none, reals, 0); }},
        NullCall{"fmi2GetDerivatives", [] { return fmi2GetDerivatives(none, reals, 0); }},
        NullCall{"fmi2GetEventIndicators", [] { return fmi2GetEventIndicators(none, reals, 1); }},
        NullCall{"fmi2GetContinuousStates", [] { return fmi2GetContinuousStates(none, reals, 0); }},
        NullCall{"fmi2GetNominalsOfContinuousStates",
                 [] { return fmi2GetNominalsOfContinuousStates(none, reals, 0); }},
        NullCall{"fmi2SetRealInputDerivatives",
                 [] { return fmi2SetRealInputDerivatives(none, vr, 1, orders, reals); }},
        NullCall{"fmi2GetRealOutputDerivatives",
                 [] { return fmi2GetRealOutputDerivatives(none, vr, 1, orders, reals); }},
        NullCall{"fmi2DoStep", [] { return fmi2DoStep(none, 0.0, 0.1, fmi2True); }},
        NullCall{"fmi2CancelStep", [] { return fmi2CancelStep(none); }},
        NullCall{"fmi2GetStatus", [] { return fmi2GetStatus(none, fmi2DoStepStatus, &status); }},
        NullCall{"fmi2GetRealStatus", [] {
                     // A local is enough for the output, since it outlives the call made in the
                     // same lambda.
                     fmi2Real value = 0.0;
                     return fmi2GetRealStatus(none, fmi2LastSuccessfulTime, &value);
                 }},
        NullCall{"fmi2GetIntegerStatus", [] {
                     fmi2Integer value = 0;
                     return fmi2GetIntegerStatus(none, fmi2LastSuccessfulTime, &value);
                 }},
        NullCall{"fmi2GetBooleanStatus", [] { return fmi2GetBooleanStatus(none, fmi2Terminated, &flag); }},
        NullCall{"fmi2GetStringStatus", [] {
                     fmi2String value = nullptr;
                     return fmi2GetStringStatus(none, fmi2PendingStatus, &value);
                 }}),
    [](const ::testing::TestParamInfo<NullCall>& row) { return std::string(row.param.function); });

// Registered as suite NullComponent, without the EveryFunction prefix of the rows, so the filter
// NullComponent.* selects this test alone.
TEST(NullComponent, FreeInstanceSimplyReturns) {
    // With no status to compare, getting past this line is itself part of the check.
    fmi2FreeInstance(nullptr);
    EXPECT_THAT(simScript::methods(), ::testing::IsEmpty());
}
