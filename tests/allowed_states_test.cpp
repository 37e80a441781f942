// Every exported function that takes a component against every model state:
// outside its allowed states it is refused with "Illegal call sequence.",
// moves the instance to StateError and makes no Java call; inside them the
// state check lets it through. The allowed sets are written out here as the
// FMI contract of this library gives them, apart from the library's own
// table, so that a changed mask shows. The group tests check what each call
// does once it is let through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmi2Functions.h"
#include "run_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using runFixture::callMark;
using runFixture::callTextsSince;
using runFixture::Instance;

namespace {

struct Row {
    const char* name;
    StateMask allowed;
    // Calls the function with arguments it accepts; its status, or fmi2OK for
    // fmi2FreeInstance, which answers nothing.
    std::function<fmi2Status(fmi2Component)> call;
};

fmi2Real realValue = 0.0;
fmi2Integer integerValue = 0;
fmi2Boolean booleanValue = fmi2False;
fmi2String stringValue = nullptr;
fmi2Status statusValue = fmi2OK;
fmi2FMUstate fmuState = nullptr;
size_t sizeValue = 0;
fmi2Byte byteValue = 0;
fmi2EventInfo eventInfo{};
fmi2Boolean enterEventMode = fmi2False;
fmi2Boolean terminateSimulation = fmi2False;
fmi2Real realArray[1] = {};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"fmi2SetDebugLogging", 0x7FE, [](fmi2Component c) { return fmi2SetDebugLogging(c, fmi2False, 0, nullptr); }},
        {"fmi2SetupExperiment", 0x002,
         [](fmi2Component c) { return fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0); }},
        {"fmi2EnterInitializationMode", 0x002, [](fmi2Component c) { return fmi2EnterInitializationMode(c); }},
        {"fmi2ExitInitializationMode", 0x004, [](fmi2Component c) { return fmi2ExitInitializationMode(c); }},
        {"fmi2Terminate", 0x0B8, [](fmi2Component c) { return fmi2Terminate(c); }},
        {"fmi2Reset", 0x7BE, [](fmi2Component c) { return fmi2Reset(c); }},
        {"fmi2GetReal", 0x7BC, [](fmi2Component c) { return fmi2GetReal(c, nullptr, 0, nullptr); }},
        {"fmi2GetInteger", 0x7BC, [](fmi2Component c) { return fmi2GetInteger(c, nullptr, 0, nullptr); }},
        {"fmi2GetBoolean", 0x7BC, [](fmi2Component c) { return fmi2GetBoolean(c, nullptr, 0, nullptr); }},
        {"fmi2GetString", 0x7BC, [](fmi2Component c) { return fmi2GetString(c, nullptr, 0, nullptr); }},
        {"fmi2SetReal", 0x03E, [](fmi2Component c) { return fmi2SetReal(c, nullptr, 0, nullptr); }},
        {"fmi2SetInteger", 0x02E, [](fmi2Component c) { return fmi2SetInteger(c, nullptr, 0, nullptr); }},
        {"fmi2SetBoolean", 0x02E, [](fmi2Component c) { return fmi2SetBoolean(c, nullptr, 0, nullptr); }},
        {"fmi2SetString", 0x02E, [](fmi2Component c) { return fmi2SetString(c, nullptr, 0, nullptr); }},
        {"fmi2GetFMUstate", 0x7BE, [](fmi2Component c) { return fmi2GetFMUstate(c, &fmuState); }},
        {"fmi2SetFMUstate", 0x7BE, [](fmi2Component c) { return fmi2SetFMUstate(c, fmuState); }},
        {"fmi2FreeFMUstate", 0x7BE, [](fmi2Component c) { return fmi2FreeFMUstate(c, &fmuState); }},
        {"fmi2SerializedFMUstateSize", 0x7BE,
         [](fmi2Component c) { return fmi2SerializedFMUstateSize(c, fmuState, &sizeValue); }},
        {"fmi2SerializeFMUstate", 0x7BE,
         [](fmi2Component c) { return fmi2SerializeFMUstate(c, fmuState, &byteValue, 1); }},
        {"fmi2DeSerializeFMUstate", 0x7BE,
         [](fmi2Component c) { return fmi2DeSerializeFMUstate(c, &byteValue, 1, &fmuState); }},
        {"fmi2GetDirectionalDerivative", 0x7BC,
         [](fmi2Component c) {
             return fmi2GetDirectionalDerivative(c, nullptr, 0, nullptr, 0, nullptr, nullptr);
         }},
        {"fmi2SetRealInputDerivatives", 0x026,
         [](fmi2Component c) { return fmi2SetRealInputDerivatives(c, nullptr, 0, nullptr, nullptr); }},
        {"fmi2GetRealOutputDerivatives", 0x7A0,
         [](fmi2Component c) { return fmi2GetRealOutputDerivatives(c, nullptr, 0, nullptr, nullptr); }},
        {"fmi2DoStep", 0x020, [](fmi2Component c) { return fmi2DoStep(c, 0.0, 0.1, fmi2False); }},
        {"fmi2CancelStep", 0x040, [](fmi2Component c) { return fmi2CancelStep(c); }},
        {"fmi2GetStatus", 0x2E0, [](fmi2Component c) { return fmi2GetStatus(c, fmi2DoStepStatus, &statusValue); }},
        {"fmi2GetRealStatus", 0x2E0,
         [](fmi2Component c) { return fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &realValue); }},
        {"fmi2GetIntegerStatus", 0x2E0,
         [](fmi2Component c) { return fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integerValue); }},
        {"fmi2GetBooleanStatus", 0x2E0,
         [](fmi2Component c) { return fmi2GetBooleanStatus(c, fmi2Terminated, &booleanValue); }},
        {"fmi2GetStringStatus", 0x2E0,
         [](fmi2Component c) { return fmi2GetStringStatus(c, fmi2DoStepStatus, &stringValue); }},
        {"fmi2EnterEventMode", 0x018, [](fmi2Component c) { return fmi2EnterEventMode(c); }},
        {"fmi2NewDiscreteStates", 0x008, [](fmi2Component c) { return fmi2NewDiscreteStates(c, &eventInfo); }},
        {"fmi2EnterContinuousTimeMode", 0x008, [](fmi2Component c) { return fmi2EnterContinuousTimeMode(c); }},
        {"fmi2CompletedIntegratorStep", 0x010,
         [](fmi2Component c) {
             return fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminateSimulation);
         }},
        {"fmi2SetTime", 0x018, [](fmi2Component c) { return fmi2SetTime(c, 0.0); }},
        {"fmi2SetContinuousStates", 0x010, [](fmi2Component c) { return fmi2SetContinuousStates(c, realArray, 0); }},
        {"fmi2GetDerivatives", 0x618, [](fmi2Component c) { return fmi2GetDerivatives(c, realArray, 0); }},
        {"fmi2GetEventIndicators", 0x61C, [](fmi2Component c) { return fmi2GetEventIndicators(c, realArray, 1); }},
        {"fmi2GetContinuousStates", 0x61C, [](fmi2Component c) { return fmi2GetContinuousStates(c, realArray, 0); }},
        {"fmi2GetNominalsOfContinuousStates", 0x61A,
         [](fmi2Component c) { return fmi2GetNominalsOfContinuousStates(c, realArray, 0); }},
        {"fmi2FreeInstance", 0x7BE,
         [](fmi2Component c) {
             fmi2FreeInstance(c);
             return fmi2OK;
         }},
    };
    return table;
}

} // namespace

TEST(AllowedStates, EveryFunctionIsRefusedOutsideItsStatesAndLetThroughInside) {
    for (const Row& row : rows()) {
        for (const runFixture::NamedState& s : runFixture::allStates()) {
            SCOPED_TRACE(std::string(row.name) + " in " + s.name);
            RunHost run;
            Instance inst = run.instance(runFixture::Model(), InstantiateArgs().type(fmi2ModelExchange));
            ASSERT_TRUE(inst.ok());
            inst.forceState(s.bit);
            inst.clearLog();
            const size_t mark = callMark();
            const fmi2Status status = row.call(inst.c);
            const std::string refusal = runFixture::illegalCallLine(row.name);
            const bool frees = std::string(row.name) == "fmi2FreeInstance";
            if (row.allowed & s.bit) {
                EXPECT_THAT(run.host.logger.lines(), Not(Contains(refusal)));
                if (frees) inst.forget(); // given back
            } else {
                if (!frees) {
                    EXPECT_EQ(status, fmi2Error);
                }
                EXPECT_THAT(inst.lines(), ElementsAre(refusal));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
                EXPECT_THAT(callTextsSince(mark), IsEmpty());
            }
            // A state that fmi2FreeInstance refuses would keep the instance alive.
            if (inst.c) inst.forceState(StateInstantiated);
        }
    }
}
