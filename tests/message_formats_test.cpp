// What the host's logger receives for every message of the library: the
// status, the category, the format exactly as passed and the text the host
// prints. A fixed message of the library is the format itself or a format
// with the library's own arguments; a text from outside (the Java side's
// reason, a category name, a GUID) is only ever an argument, so a percent
// sign in it is printed as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmu_host.h"
#include "run_fixture.h"
#include "sim_script.h"

using ::testing::ElementsAreArray;

namespace {

// One logger call, cut down to what the rows compare; the instance name is left to messagesOf.
// Format and text are both kept because the text alone would miss a mistake: a reason pasted into
// the format could still print the same words.
struct Message {
    fmi2Status status;
    std::string category;
    std::string format;
    std::string text;
    bool operator==(const Message& o) const {
        return status == o.status && category == o.category && format == o.format && text == o.text;
    }
};

// GoogleTest finds this function through the namespace of Message, so it has to stay in the same
// one. Without it a mismatch would be reported as the object's raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
    *os << statusName(m.status) << " " << m.category << " format \"" << m.format << "\" text \"" << m.text << "\"";
}

// Expected entry for a call traced with fmi2OK under logFmiCall. format is what the logger is
// handed and text what it becomes, as in "fmi2SetReal: nvr = %d" and "fmi2SetReal: nvr = 1".
Message trace(const std::string& format, const std::string& text) { return {fmi2OK, "logFmiCall", format, text}; }
Message trace(const std::string& text) { return trace(text, text); }
// Covers only errors under logError. The scripted failures of fmi2SetupExperiment and
// fmi2ExitInitializationMode arrive under logFmiCall, so their rows spell the Message out by hand.
Message error(const std::string& format, const std::string& text) { return {fmi2Error, "logError", format, text}; }
Message error(const std::string& text) { return error(text, text); }

// Keeps the order of logging. A wrong instance name is reported as a non-fatal failure and the
// conversion goes on, so the comparison of the messages still runs. An absent name or category
// becomes "<null>", which then shows up as a difference.
std::vector<Message> messagesOf(const std::vector<LogRecord>& records, const std::string& instance) {
    std::vector<Message> result;
    for (const LogRecord& r : records) {
        EXPECT_EQ(r.instanceName.value_or("<null>"), instance) << r.line();
        result.push_back({r.status, r.category.value_or("<null>"), r.format, r.text});
    }
    return result;
}

// Formats shared by several rows, written out here instead of taken from the library. A changed
// conversion fails the rows even where the text stays the same: %u turned into %d would still
// print 5, but the formats are compared as strings.
const std::string illegal = "%s: Illegal call sequence.";
const std::string nullArgument = "%s: Invalid argument %s = NULL.";
const std::string illegalReference = "%s: Illegal value reference %u.";
const std::string wrongCount = "%s: Invalid argument %s = %d. Expected %d.";
const std::string notImplemented = "%s: Function not implemented.";
// Only the end of the Boolean's name is an argument: "fmi2%s" with "True" gives fmi2True. %g drops
// trailing zeros, which is why a step at 1.0 is expected as "1".
const std::string stepTrace = "fmi2DoStep: currentCommunicationPoint = %g, communicationStepSize = %g, "
                              "noSetFMUStatePriorToCurrentPoint = fmi2%s";

// One call on an instance put in `state` with every category enabled, and
// every message it logs.
struct Row {
    const char* what;
    // Written straight into the component's record, so a row can start in any state without the
    // calls that normally lead there.
    StateMask state;
    // Runs after the log mark is taken. Scripted answers belong inside it, because each row starts
    // with a reset that comes after the table was built.
    std::function<void(fmi2Component)> call;
    // The complete list in logging order: a message too many, too few or out of order fails the
    // row.
    std::vector<Message> messages;
};

// Targets for results the rows do not look at. They sit at namespace scope because the lambdas
// capture nothing.
fmi2Real realValue = 0.0;
fmi2Boolean flagA = fmi2False;
fmi2Boolean flagB = fmi2False;
fmi2EventInfo eventInfo{};
fmi2Real arrayOf3[3] = {};
// The references lie around the limits the rows expect: setting real 4 is accepted and 5 refused,
// setting integer, Boolean or string 0 is refused, and so is reading integer 7.
const fmi2ValueReference vr0[] = {0};
const fmi2ValueReference vr3[] = {3};
const fmi2ValueReference vr4[] = {4};
const fmi2ValueReference vr5[] = {5};
const fmi2ValueReference vr7[] = {7};
const fmi2Real oneValue[] = {2.5};
const fmi2Integer oneInteger[] = {1};
const fmi2Boolean oneBoolean[] = {fmi2True};
const fmi2String oneString[] = {"s"};

std::vector<Row> rows() {
    // The rows also fix where a call stops. A refused state or a null argument gives the error
    // alone, with no trace before it. A bad reference in a setter is refused after the trace, so
    // fmi2SetReal with reference 5 logs "nvr = 1" first, while fmi2GetInteger logs its error
    // alone.
    return {
        {"fmi2SetDebugLogging", StateInstantiated, [](fmi2Component c) { fmi2SetDebugLogging(c, fmi2True, 0, nullptr); },
         {trace("fmi2SetDebugLogging")}},
        {"an unsupported category with a percent sign", StateInstantiated,
         [](fmi2Component c) {
             // logAll is accepted, so only the second name draws a warning. Used as a format, its
             // %s and %n would take arguments that were never passed, and %n would even write
             // through one. The status is fmi2Warning although the category is logError.
             const fmi2String names[] = {"logAll", "100%s%n"};
             fmi2SetDebugLogging(c, fmi2True, 2, names);
         },
         {trace("fmi2SetDebugLogging"),
          {fmi2Warning, "logError", "logging category '%s' is not supported by model",
           "logging category '100%s%n' is not supported by model"}}},
        {"an illegal call", StateStepComplete, [](fmi2Component c) { fmi2EnterInitializationMode(c); },
         {error(illegal, "fmi2EnterInitializationMode: Illegal call sequence.")}},
        {"fmi2SetupExperiment", StateInstantiated,
         [](fmi2Component c) { fmi2SetupExperiment(c, fmi2True, 1e-4, 0.0, fmi2False, 0.0); },
         {trace("fmi2SetupExperiment: toleranceDefined=%d tolerance=%g",
                "fmi2SetupExperiment: toleranceDefined=1 tolerance=0.0001")}},
        {"fmi2SetupExperiment failing", StateInstantiated,
         [](fmi2Component c) {
             // The refusal comes after the trace, so two messages are expected, the second with
             // the format "%s" and the scripted reason as its argument.
             simScript::setAnswer("doSetupExperiment", false);
             simScript::setLastError("50% %s %d");
             fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
         },
         {trace("fmi2SetupExperiment: toleranceDefined=%d tolerance=%g",
                "fmi2SetupExperiment: toleranceDefined=0 tolerance=0"),
          {fmi2Error, "logFmiCall", "%s", "50% %s %d"}}},
        {"fmi2EnterInitializationMode", StateInstantiated, [](fmi2Component c) { fmi2EnterInitializationMode(c); },
         {trace("fmi2EnterInitializationMode")}},
        {"fmi2ExitInitializationMode", StateInitializationMode,
         [](fmi2Component c) { fmi2ExitInitializationMode(c); }, {trace("fmi2ExitInitializationMode")}},
        {"fmi2ExitInitializationMode failing", StateInitializationMode,
         [](fmi2Component c) {
             // The simulation's initialization is refused on leaving the mode, not on entering it,
             // so fmi2ExitInitializationMode is the call that has to report the reason.
             simScript::setAnswer("doInitializeModel", false);
             // As a format, "%%" would shrink to one percent sign, so the two signs in the
             // expected text show that the reason was not formatted.
             simScript::setLastError("%s%%");
             fmi2ExitInitializationMode(c);
         },
         {trace("fmi2ExitInitializationMode"), {fmi2Error, "logFmiCall", "%s", "%s%%"}}},
        {"fmi2SetReal", StateStepComplete, [](fmi2Component c) { fmi2SetReal(c, vr4, 1, oneValue); },
         {trace("fmi2SetReal: nvr = %d", "fmi2SetReal: nvr = 1"),
          trace("fmi2SetReal: #r%d# = %.16g", "fmi2SetReal: #r4# = 2.5")}},
        {"fmi2SetReal beyond the count", StateStepComplete, [](fmi2Component c) { fmi2SetReal(c, vr5, 1, oneValue); },
         {trace("fmi2SetReal: nvr = %d", "fmi2SetReal: nvr = 1"),
          error(illegalReference, "fmi2SetReal: Illegal value reference 5.")}},
        {"fmi2SetReal without vr", StateStepComplete, [](fmi2Component c) { fmi2SetReal(c, nullptr, 1, oneValue); },
         {error(nullArgument, "fmi2SetReal: Invalid argument vr[] = NULL.")}},
        {"fmi2SetInteger", StateStepComplete, [](fmi2Component c) { fmi2SetInteger(c, vr0, 1, oneInteger); },
         {trace("fmi2SetInteger: nvr = %d", "fmi2SetInteger: nvr = 1"),
          error(illegalReference, "fmi2SetInteger: Illegal value reference 0.")}},
        {"fmi2SetBoolean", StateStepComplete, [](fmi2Component c) { fmi2SetBoolean(c, vr0, 1, oneBoolean); },
         {trace("fmi2SetBoolean: nvr = %d", "fmi2SetBoolean: nvr = 1"),
          error(illegalReference, "fmi2SetBoolean: Illegal value reference 0.")}},
        {"fmi2SetString", StateStepComplete, [](fmi2Component c) { fmi2SetString(c, vr0, 1, oneString); },
         {trace("fmi2SetString: nvr = %d", "fmi2SetString: nvr = 1"),
          error(illegalReference, "fmi2SetString: Illegal value reference 0.")}},
        {"fmi2GetReal", StateStepComplete,
         [](fmi2Component c) {
             // The value is planted in the record's real number 3, the one that reference 3 must
             // select. 0.125 is a power of two, so %.16g prints it exactly.
             runFixture::record(c).reals[3] = 0.125;
             fmi2GetReal(c, vr3, 1, &realValue);
         },
         {trace("fmi2GetReal: #r%u# = %.16g", "fmi2GetReal: #r3# = 0.125")}},
        {"fmi2GetReal without value", StateStepComplete, [](fmi2Component c) { fmi2GetReal(c, vr3, 1, nullptr); },
         {error(nullArgument, "fmi2GetReal: Invalid argument value[] = NULL.")}},
        {"fmi2GetInteger", StateStepComplete,
         [](fmi2Component c) {
             fmi2Integer value = 0;
             fmi2GetInteger(c, vr7, 1, &value);
         },
         {error(illegalReference, "fmi2GetInteger: Illegal value reference 7.")}},
        {"fmi2DoStep", StateStepComplete, [](fmi2Component c) { fmi2DoStep(c, 0.5, 0.25, fmi2True); },
         {trace(stepTrace, "fmi2DoStep: currentCommunicationPoint = 0.5, communicationStepSize = 0.25, "
                           "noSetFMUStatePriorToCurrentPoint = fmi2True")}},
        {"fmi2DoStep with no step", StateStepComplete, [](fmi2Component c) { fmi2DoStep(c, 1.0, 0.0, fmi2False); },
         {trace(stepTrace, "fmi2DoStep: currentCommunicationPoint = 1, communicationStepSize = 0, "
                           "noSetFMUStatePriorToCurrentPoint = fmi2False"),
          error("fmi2DoStep: communication step size must be > 0. Fount %g.",
                "fmi2DoStep: communication step size must be > 0. Fount 0.")}},
        {"fmi2DoStep failing", StateStepComplete,
         [](fmi2Component c) {
             // Unlike the two scripted failures above, a failed step reports under logError with
             // the format "Error: %s", so the row can use error().
             simScript::setAnswer("doStepModel", false);
             // The percent sign at the very end would be an incomplete conversion in a format;
             // here it has to come out as "Error: x%d 5%".
             simScript::setLastError("x%d 5%");
             fmi2DoStep(c, 0.0, 0.5, fmi2False);
         },
         {trace(stepTrace, "fmi2DoStep: currentCommunicationPoint = 0, communicationStepSize = 0.5, "
                           "noSetFMUStatePriorToCurrentPoint = fmi2False"),
          error("Error: %s", "Error: x%d 5%")}},
        {"fmi2CancelStep", StateStepInProgress, [](fmi2Component c) { fmi2CancelStep(c); },
         {trace("fmi2CancelStep"),
          error("fmi2CancelStep: Can be called when fmi2DoStep returned fmi2Pending. This is not the case.")}},
        {"fmi2GetStatus", StateStepComplete,
         [](fmi2Component c) {
             // The four status rows each ask for a different fmi2StatusKind, together all the
             // kinds of FMI 2.0. The first two expect a text about fmi2Pending, the last two one
             // about fmi2Discard. In the errors the function's name is an argument, while the kind
             // is part of the format.
             fmi2Status value = fmi2OK;
             fmi2GetStatus(c, fmi2DoStepStatus, &value);
         },
         {trace("%s: fmi2StatusKind = %s", "fmi2GetStatus: fmi2StatusKind = fmi2DoStepStatus"),
          error("%s: Can be called with fmi2DoStepStatus when fmi2DoStep returned fmi2Pending. This is not the case.",
                "fmi2GetStatus: Can be called with fmi2DoStepStatus when fmi2DoStep returned fmi2Pending. This is "
                "not the case.")}},
        {"fmi2GetStringStatus", StateStepComplete,
         [](fmi2Component c) {
             fmi2String value = nullptr;
             fmi2GetStringStatus(c, fmi2PendingStatus, &value);
         },
         {trace("%s: fmi2StatusKind = %s", "fmi2GetStringStatus: fmi2StatusKind = fmi2PendingStatus"),
          error("%s: Can be called with fmi2PendingStatus when fmi2DoStep returned fmi2Pending. This is not the case.",
                "fmi2GetStringStatus: Can be called with fmi2PendingStatus when fmi2DoStep returned fmi2Pending. "
                "This is not the case.")}},
        {"fmi2GetBooleanStatus", StateStepComplete,
         [](fmi2Component c) {
             fmi2Boolean value = fmi2False;
             fmi2GetBooleanStatus(c, fmi2LastSuccessfulTime, &value);
         },
         {trace("%s: fmi2StatusKind = %s", "fmi2GetBooleanStatus: fmi2StatusKind = fmi2LastSuccessfulTime"),
          error("%s: Can be called with fmi2LastSuccessfulTime when fmi2DoStep returned fmi2Discard. This is not "
                "the case.",
                "fmi2GetBooleanStatus: Can be called with fmi2LastSuccessfulTime when fmi2DoStep returned "
                "fmi2Discard. This is not the case.")}},
        {"fmi2GetRealStatus", StateStepComplete,
         [](fmi2Component c) {
             fmi2Real value = 0.0;
             fmi2GetRealStatus(c, fmi2Terminated, &value);
         },
         {trace("%s: fmi2StatusKind = %s", "fmi2GetRealStatus: fmi2StatusKind = fmi2Terminated"),
          error("%s: Can be called with fmi2Terminated when fmi2DoStep returned fmi2Discard. This is not the case.",
                "fmi2GetRealStatus: Can be called with fmi2Terminated when fmi2DoStep returned fmi2Discard. This is "
                "not the case.")}},
        {"fmi2Terminate", StateStepComplete, [](fmi2Component c) { fmi2Terminate(c); }, {trace("fmi2Terminate")}},
        {"fmi2Reset", StateError, [](fmi2Component c) { fmi2Reset(c); }, {trace("fmi2Reset")}},
        {"fmi2GetFMUstate", StateStepComplete,
         [](fmi2Component c) {
             fmi2FMUstate state = nullptr;
             fmi2GetFMUstate(c, &state);
         },
         {trace("fmi2GetFMUstate"), error(notImplemented, "fmi2GetFMUstate: Function not implemented.")}},
        {"fmi2DeSerializeFMUstate", StateError,
         [](fmi2Component c) {
             // With a null buffer and size 0 the expected answer is still "not implemented" and
             // not a complaint about an argument, and the error state does not block the call.
             fmi2FMUstate state = nullptr;
             fmi2DeSerializeFMUstate(c, nullptr, 0, &state);
         },
         {trace("fmi2DeSerializeFMUstate"),
          error(notImplemented, "fmi2DeSerializeFMUstate: Function not implemented.")}},
        {"fmi2GetDirectionalDerivative", StateStepComplete,
         [](fmi2Component c) { fmi2GetDirectionalDerivative(c, nullptr, 0, nullptr, 0, nullptr, nullptr); },
         {trace("fmi2GetDirectionalDerivative"),
          error(notImplemented, "fmi2GetDirectionalDerivative: Function not implemented.")}},
        {"fmi2SetRealInputDerivatives", StateStepComplete,
         [](fmi2Component c) { fmi2SetRealInputDerivatives(c, vr4, 1, oneInteger, oneValue); },
         {trace("fmi2SetRealInputDerivatives: nvr= %d", "fmi2SetRealInputDerivatives: nvr= 1"),
          error("fmi2SetRealInputDerivatives: ignoring function call. This model cannot interpolate inputs: "
                "canInterpolateInputs=\"fmi2False\"")}},
        {"fmi2GetRealOutputDerivatives", StateStepComplete,
         [](fmi2Component c) { fmi2GetRealOutputDerivatives(c, vr0, 3, oneInteger, arrayOf3); },
         {trace("fmi2GetRealOutputDerivatives: nvr= %d", "fmi2GetRealOutputDerivatives: nvr= 3"),
          error("fmi2GetRealOutputDerivatives: ignoring function call. This model cannot compute derivatives of "
                "outputs: MaxOutputDerivativeOrder=\"0\"")}},
        {"fmi2EnterEventMode", StateContinuousTimeMode, [](fmi2Component c) { fmi2EnterEventMode(c); },
         {trace("fmi2EnterEventMode")}},
        {"fmi2NewDiscreteStates", StateEventMode, [](fmi2Component c) { fmi2NewDiscreteStates(c, &eventInfo); },
         {trace("fmi2NewDiscreteStates")}},
        {"fmi2EnterContinuousTimeMode", StateEventMode, [](fmi2Component c) { fmi2EnterContinuousTimeMode(c); },
         {trace("fmi2EnterContinuousTimeMode")}},
        {"fmi2CompletedIntegratorStep", StateContinuousTimeMode,
         [](fmi2Component c) { fmi2CompletedIntegratorStep(c, fmi2False, &flagA, &flagB); },
         {trace("fmi2CompletedIntegratorStep")}},
        {"fmi2CompletedIntegratorStep without flags", StateContinuousTimeMode,
         [](fmi2Component c) { fmi2CompletedIntegratorStep(c, fmi2False, nullptr, nullptr); },
         {error(nullArgument, "fmi2CompletedIntegratorStep: Invalid argument enterEventMode = NULL.")}},
        {"fmi2SetTime", StateContinuousTimeMode, [](fmi2Component c) { fmi2SetTime(c, 12.5); },
         {trace("fmi2SetTime: time=%.16g", "fmi2SetTime: time=12.5")}},
        {"fmi2GetEventIndicators", StateEventMode, [](fmi2Component c) { fmi2GetEventIndicators(c, arrayOf3, 1); },
         {trace("fmi2GetEventIndicators: z%d = %.16g", "fmi2GetEventIndicators: z0 = 0")}},
        {"fmi2GetEventIndicators with two", StateEventMode,
         [](fmi2Component c) { fmi2GetEventIndicators(c, arrayOf3, 2); },
         {error(wrongCount, "fmi2GetEventIndicators: Invalid argument ni = 2. Expected 1.")}},
        {"fmi2GetNominalsOfContinuousStates", StateInstantiated,
         [](fmi2Component c) { fmi2GetNominalsOfContinuousStates(c, arrayOf3, 0); },
         {trace("fmi2GetNominalContinuousStates: x_nominal[0..%d] = 1.0",
                "fmi2GetNominalContinuousStates: x_nominal[0..-1] = 1.0")}},
        {"fmi2GetNominalsOfContinuousStates without the array", StateInstantiated,
         [](fmi2Component c) { fmi2GetNominalsOfContinuousStates(c, nullptr, 0); },
         {error(nullArgument, "fmi2GetNominalContinuousStates: Invalid argument x_nominal[] = NULL.")}},
    };
}

} // namespace

// Each row gets its own host and instance, so a state or a log left by one row cannot reach the
// next.
TEST(MessageFormats, EveryMessageOfAnInstanceReachesTheLoggerWithItsOwnFormat) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        // Drops the answers an earlier row scripted before anything is created; a leftover refusal
        // of doSetupExperiment could otherwise fail a later row.
        simScript::reset();
        RunHost run;
        fmi2Component c = run.instantiate(InstantiateArgs().logging(true));
        ASSERT_NE(c, nullptr);
        ComponentRecord& r = runFixture::record(c);
        r.state = static_cast<int32_t>(row.state);
        // Marks the record's values as current, whatever instantiation left there, so that a value
        // planted by a row, like the 0.125 of fmi2GetReal, is the one to be read.
        r.valuesDirty = fmi2False;
        // Taken after instantiation, so the trace of fmi2Instantiate is not among the row's
        // messages.
        const size_t mark = run.logMark();
        row.call(c);
        EXPECT_THAT(messagesOf(run.recordsSince(mark), "inst"), ElementsAreArray(row.messages));
        r.state = StateError; // a state fmi2FreeInstance accepts
    }
}

// Reads the log from its first record, since the messages of fmi2Instantiate and fmi2FreeInstance
// are the subject here; the test of the rows leaves them out through its mark.
TEST(MessageFormats, InstantiationAndReleaseHandTheLoggerTheirOwnFormats) {
    {
        SCOPED_TRACE("a GUID with percent signs");
        FmuHost host;
        // The expected result is null, so nothing has to be released. The category is "error", not
        // the "logError" that the rows expect from an existing instance.
        EXPECT_EQ(host.instantiate(InstantiateArgs().withGuid("{%s%d}")), nullptr);
        EXPECT_THAT(messagesOf(host.logger.records(), "inst"),
                    ElementsAreArray({Message{fmi2Error, "error", "fmi2Instantiate: Wrong GUID %s. Expected %s.",
                                              std::string("fmi2Instantiate: Wrong GUID {%s%d}. Expected ") +
                                                  expectedGuid + "."}}));
    }
    {
        SCOPED_TRACE("a successful instantiation and its release");
        FmuHost host;
        fmi2Component c = host.instantiate(InstantiateArgs().logging(true));
        ASSERT_NE(c, nullptr);
        // Released by hand before the records are read, because the release's own trace is the
        // second message expected; c must not be used after this.
        fmi2FreeInstance(c);
        EXPECT_THAT(messagesOf(host.logger.records(), "inst"),
                    ElementsAreArray({trace("fmi2Instantiate: GUID=%s",
                                            std::string("fmi2Instantiate: GUID=") + expectedGuid),
                                      trace("fmi2FreeInstance")}));
    }
}
