// fmi2SetDebugLogging and the rule that decides which messages reach the
// host's logger: errors always, everything else only when its category or
// logAll is enabled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmu_host.h"
#include "sim_script.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The handle a host holds is the address of the record itself. The reference is valid until
// fmi2FreeInstance, so the tests look at it before they free the component.
ComponentRecord& recordOf(fmi2Component c) { return *static_cast<ComponentRecord*>(c); }

// Takes a copy of the four flags in index order: logAll, logError, logFmiCall, logEvent. A copy
// can be compared as a whole with an expected array.
std::array<fmi2Boolean, 4> enabledOf(fmi2Component c) {
    const ComponentRecord& r = recordOf(c);
    return {r.logCategoryEnabled[0], r.logCategoryEnabled[1], r.logCategoryEnabled[2], r.logCategoryEnabled[3]};
}

// The trace carries just the function's name, without the arguments, so the same text serves all
// rows.
const std::string trace = "fmi2OK logFmiCall 'inst': fmi2SetDebugLogging";

// The name goes in as plain data, so for "LOGALL" the line ends in: logging category 'LOGALL' is
// not supported by model.
std::string unsupported(const std::string& name) {
    return "fmi2Warning logError 'inst': logging category '" + name + "' is not supported by model";
}

constexpr fmi2Boolean T = fmi2True;
constexpr fmi2Boolean F = fmi2False;

struct LoggingCase {
    const char* what;
    bool before;                      // loggingOn of the instantiation: all four categories
    bool loggingOn;                   // of the call
    std::vector<const char*> names;   // nCategories is their number
    std::array<fmi2Boolean, 4> after; // logAll, logError, logFmiCall, logEvent
    std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the namespace of the
// type. A failing row is then named by its description instead of its raw bytes.
void PrintTo(const LoggingCase& k, std::ostream* os) { *os << k.what; }

class SetDebugLogging : public ::testing::TestWithParam<LoggingCase> {};

} // namespace

TEST_P(SetDebugLogging, SetsTheCategoriesAndReportsUnsupportedNames) {
    const LoggingCase& k = GetParam();
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().logging(k.before));
    ASSERT_NE(c, nullptr);
    host.logger.clear();

    EXPECT_EQ(fmi2SetDebugLogging(c, k.loggingOn ? T : F, k.names.size(), k.names.data()), fmi2OK);
    EXPECT_EQ(enabledOf(c), k.after);
    EXPECT_THAT(host.logger.lines(), ElementsAreArray(k.lines));
    for (const LogRecord& r : host.logger.records()) EXPECT_EQ(r.environment, host.environment());
    EXPECT_EQ(recordOf(c).loggingOn, k.loggingOn ? T : F);
    EXPECT_EQ(recordOf(c).state, StateInstantiated);
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection", "doInstantiate", "getProp"));
    fmi2FreeInstance(c);
}

// The call replaces the whole set of categories instead of adding to it. No names with loggingOn
// true means all four, while a list switches on just the supported names in it and leaves the rest
// off. With loggingOn false all end up off, yet the names are still checked. The warning for an
// unsupported name arrives even with logError off before and after, as in the row with LOGALL.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetDebugLogging,
    ::testing::Values(
        // The trace is filtered by the categories as they were before the call.
        LoggingCase{"no names, on, from all off", false, true, {}, {T, T, T, T}, {}},
        LoggingCase{"no names, off, from all on", true, false, {}, {F, F, F, F}, {trace}},
        LoggingCase{"no names, on, from all on", true, true, {}, {T, T, T, T}, {trace}},
        LoggingCase{"logEvent alone", false, true, {"logEvent"}, {F, F, F, T}, {}},
        LoggingCase{"logEvent alone switches off what was on", true, true, {"logEvent"}, {F, F, F, T}, {trace}},
        LoggingCase{"logFmiCall, and logAll in capitals",
                    false,
                    true,
                    {"logFmiCall", "LOGALL"},
                    {F, F, T, F},
                    {unsupported("LOGALL")}},
        LoggingCase{"logAll alone", false, true, {"logAll"}, {T, F, F, F}, {}},
        LoggingCase{"names with loggingOn false switch everything off",
                    true,
                    false,
                    {"logError", "nope", "logAll"},
                    {F, F, F, F},
                    {trace, unsupported("nope")}},
        LoggingCase{"case matters", false, true, {"logfmicall", "LogError"}, {F, F, F, F},
                    {unsupported("logfmicall"), unsupported("LogError")}},
        LoggingCase{"a prefix is no name", false, true, {"log", "logErrorX", ""}, {F, F, F, F},
                    {unsupported("log"), unsupported("logErrorX"), unsupported("")}},
        LoggingCase{"an unsupported name is printed as given", false, true, {"100%s%n"}, {F, F, F, F},
                    {unsupported("100%s%n")}},
        LoggingCase{"every name", false, true, {"logAll", "logError", "logFmiCall", "logEvent"}, {T, T, T, T},
                    {}},
        LoggingCase{"a name twice", false, true, {"logError", "logError"}, {F, T, F, F}, {}}));

TEST(DebugLogging, OnlyLogAllEnabledStillDeliversTraces) {
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    const fmi2String logAll[] = {"logAll"};
    // This call is not traced, since all categories were still off when it began. The second
    // identical call finds logAll on and is traced although logFmiCall itself is off.
    ASSERT_EQ(fmi2SetDebugLogging(c, T, 1, logAll), fmi2OK);
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    ASSERT_EQ(fmi2SetDebugLogging(c, T, 1, logAll), fmi2OK);
    EXPECT_THAT(host.logger.lines(), ElementsAre(trace));
    fmi2FreeInstance(c);
}

TEST(DebugLogging, OnlyLogEventEnabledDeliversNoTrace) {
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    const fmi2String logEvent[] = {"logEvent"};
    // All four categories were on when this call began, so it still leaves a trace. The log is
    // cleared after it, and the repeated call then shows what logEvent alone lets through.
    ASSERT_EQ(fmi2SetDebugLogging(c, T, 1, logEvent), fmi2OK);
    host.logger.clear();
    ASSERT_EQ(fmi2SetDebugLogging(c, T, 1, logEvent), fmi2OK);
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    fmi2FreeInstance(c);
}

TEST(DebugLogging, ANullComponentIsAnErrorAndLogsNothing) {
    const fmi2String names[] = {"logAll"};
    // There is no record to hold a state or a logger, so the returned status is all the test can
    // look at. It is the same with names and without.
    EXPECT_EQ(fmi2SetDebugLogging(nullptr, T, 1, names), fmi2Error);
    EXPECT_EQ(fmi2SetDebugLogging(nullptr, T, 0, nullptr), fmi2Error);
}

// A NULL array is never read: the call is either refused as a NULL
// argument is, or it names no category.
TEST(DebugLogging, ANullCategoriesArrayIsNeverRead) {
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    host.logger.clear();
    const fmi2Status status = fmi2SetDebugLogging(c, T, 3, nullptr);
    const ComponentRecord& r = recordOf(c);
    if (status == fmi2Error) {
        EXPECT_EQ(r.state, StateError);
        EXPECT_THAT(host.logger.lines(),
                    ElementsAre(trace, ::testing::AllOf(::testing::StartsWith("fmi2Error logError 'inst': "
                                                                              "fmi2SetDebugLogging: Invalid argument "),
                                                        ::testing::EndsWith(" = NULL."))));
    } else {
        EXPECT_EQ(status, fmi2OK);
        EXPECT_EQ(r.state, StateInstantiated);
        EXPECT_EQ(enabledOf(c), (std::array<fmi2Boolean, 4>{F, F, F, F}));
        EXPECT_THAT(host.logger.lines(), ElementsAre(trace));
    }
    fmi2FreeInstance(c);
}

TEST(DebugLogging, ANullNameIsSkipped) {
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    // A valid name stands between two null entries, so the test also shows that a null entry does
    // not end the list. No warning is expected for the null ones.
    const fmi2String names[] = {nullptr, "logFmiCall", nullptr};
    EXPECT_EQ(fmi2SetDebugLogging(c, T, 3, names), fmi2OK);
    EXPECT_EQ(enabledOf(c), (std::array<fmi2Boolean, 4>{F, F, T, F}));
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    fmi2FreeInstance(c);
}

// ---- the state check, in every state -------------------------------------

namespace {

struct StateCase {
    StateMask state;
    bool accepted;
};

// Prints the state as its bit in hexadecimal, so a failing row shows which mask was forced.
void PrintTo(const StateCase& k, std::ostream* os) { *os << "state 0x" << std::hex << k.state; }

class DebugLoggingInState : public ::testing::TestWithParam<StateCase> {};

} // namespace

TEST_P(DebugLoggingInState, IsAcceptedExactlyInItsStates) {
    const StateCase& k = GetParam();
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    ComponentRecord& r = recordOf(c);
    r.state = static_cast<int32_t>(k.state);
    if (k.accepted) {
        EXPECT_EQ(fmi2SetDebugLogging(c, T, 0, nullptr), fmi2OK);
        EXPECT_EQ(r.state, static_cast<int32_t>(k.state));
        EXPECT_EQ(enabledOf(c), (std::array<fmi2Boolean, 4>{T, T, T, T}));
        EXPECT_THAT(host.logger.lines(), IsEmpty());
    } else {
        // Refused with every category off: errors reach the host regardless.
        EXPECT_EQ(fmi2SetDebugLogging(c, T, 0, nullptr), fmi2Error);
        EXPECT_EQ(r.state, StateError);
        EXPECT_EQ(enabledOf(c), (std::array<fmi2Boolean, 4>{F, F, F, F}));
        EXPECT_THAT(host.logger.lines(),
                    ElementsAre("fmi2Error logError 'inst': fmi2SetDebugLogging: Illegal call sequence."));
    }
    r.state = StateError;
    fmi2FreeInstance(c);
}

// Two of the twelve states refuse the call, StateStartAndEnd and StateFatal. StateError accepts
// it, so a host can still change the logging after another call has failed.
INSTANTIATE_TEST_SUITE_P(
    EveryState, DebugLoggingInState,
    ::testing::Values(StateCase{StateStartAndEnd, false}, StateCase{StateInstantiated, true},
                      StateCase{StateInitializationMode, true}, StateCase{StateEventMode, true},
                      StateCase{StateContinuousTimeMode, true}, StateCase{StateStepComplete, true},
                      StateCase{StateStepInProgress, true}, StateCase{StateStepFailed, true},
                      StateCase{StateStepCanceled, true}, StateCase{StateTerminated, true},
                      StateCase{StateError, true}, StateCase{StateFatal, false}));
