// fmi2Instantiate: the refusals before any Java call, the connection to the
// simulation object and its failures, the count of reals, the record's
// blocks and what becomes of them when a request for memory fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmu_host.h"
#include "sim_script.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Runs fmi2Instantiate against a scripted Java side and compares three records: the Java calls,
// the lines the host's logger received and the memory requests with their releases. FmuHost
// supplies the logger, the allocator and the callbacks, while simScript holds the answers of the
// Java side and has to be set before the call that reads them. Together the tests fix one order:
// arguments checked, connection made, record requested, count of reals read, other blocks
// requested, GUID traced. A failure before the connection stands leaves memory untouched; a later
// one gives the blocks back and ends with doFreeInstance.
const std::string processError = "fmi2Error error 'inst': fmi2Instantiate: Process error";
const std::string outOfMemory = "fmi2Error error 'inst': fmi2Instantiate: Out of memory.";

// The calls up to the point where the Java side has set the instance up. They hold for the name
// "inst" and the default resource location; a test that passes another name has to spell out its
// own list.
const std::vector<std::string> connectionCalls = {
    "create()", "doInitConnection()", "doInstantiate(\"inst\", \"file:///tmp/bvfmu-test/resources\")"};

// Appends the query for the count of reals, which comes after the record has been granted. A test
// that refuses the record therefore expects connectionCalls instead of this list.
std::vector<std::string> successfulCalls() {
    std::vector<std::string> calls = connectionCalls;
    calls.push_back("getProp(\"inst\", \"number_of_reals\")");
    return calls;
}

// The handle given to the host is the address of the record itself, so a cast is enough. The
// caller must have ruled out a null handle first.
ComponentRecord& recordOf(fmi2Component c) { return *static_cast<ComponentRecord*>(c); }

// The size half of an allocation request, without the answer. Addresses differ from run to run, so
// leaving them out allows a comparison with a fixed list.
struct Request {
    size_t nobj;
    size_t size;
    // The gmock matchers compare elements with ==, which a plain struct does not have by itself.
    bool operator==(const Request& o) const { return nobj == o.nobj && size == o.size; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Request. Without it a mismatch would be printed as raw bytes.
void PrintTo(const Request& r, std::ostream* os) { *os << "(" << r.nobj << ", " << r.size << ")"; }

std::vector<Request> requestsOf(const CountingAllocator& a) {
    std::vector<Request> result;
    for (const AllocationRequest& r : a.requests()) result.push_back({r.nobj, r.size});
    return result;
}

// The blocks of a record of "inst" with the expected GUID and n reals, in
// the order they are requested.
std::vector<Request> recordRequests(size_t nReals) {
    // The position in this list is the index that failRequest takes: 0 is the record, 1 the reals,
    // 7 the copy of the GUID. The integers, booleans and strings are requested even though they
    // have zero objects. The two texts count bytes with their terminator, so "inst" asks for 5
    // objects of size 1.
    return {{1, sizeof(ComponentRecord)}, {nReals, sizeof(fmi2Real)},   {0, sizeof(fmi2Integer)},
            {0, sizeof(fmi2Boolean)},     {0, sizeof(fmi2String)},      {1, sizeof(fmi2Boolean)},
            {std::strlen("inst") + 1, 1}, {std::strlen(expectedGuid) + 1, 1}};
}

} // namespace

TEST(Instantiate, SucceedsWithTheJavaCallsInOrderAndARecordInInstantiatedState) {
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr) << ::testing::PrintToString(host.logger.lines());

    EXPECT_THAT(simScript::callTexts(), ElementsAreArray(successfulCalls()));
    for (const simScript::JavaCall& call : simScript::calls()) {
        EXPECT_EQ(call.target, call.method == "create" ? 0 : 1) << simScript::describe(call);
        EXPECT_EQ(call.threadName, "main");
    }
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    EXPECT_THAT(requestsOf(host.allocator), ElementsAreArray(recordRequests(5)));

    const ComponentRecord& r = recordOf(c);
    const std::vector<AllocationRequest> blocks = host.allocator.requests();
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(c, blocks[0].answer);
    EXPECT_EQ(static_cast<void*>(r.reals), blocks[1].answer);
    EXPECT_EQ(static_cast<void*>(r.integers), blocks[2].answer);
    EXPECT_EQ(static_cast<void*>(r.booleans), blocks[3].answer);
    EXPECT_EQ(static_cast<void*>(r.strings), blocks[4].answer);
    EXPECT_EQ(static_cast<void*>(r.positiveFlags), blocks[5].answer);
    EXPECT_EQ(static_cast<void*>(r.instanceName), blocks[6].answer);
    EXPECT_EQ(static_cast<void*>(r.guid), blocks[7].answer);
    EXPECT_STREQ(r.instanceName, "inst");
    EXPECT_STREQ(r.guid, expectedGuid);
    EXPECT_EQ(r.state, StateInstantiated);
    EXPECT_EQ(r.time, 0.0);
    EXPECT_EQ(r.fmuType, fmi2CoSimulation);
    EXPECT_EQ(r.callbacks, &host.callbacks);
    EXPECT_EQ(r.componentEnvironment, host.environment());
    EXPECT_EQ(r.loggingOn, fmi2False);
    EXPECT_THAT(r.logCategoryEnabled, ElementsAre(fmi2False, fmi2False, fmi2False, fmi2False));
    EXPECT_EQ(r.valuesDirty, fmi2True);
    EXPECT_EQ(r.newEventIteration, fmi2False);
    EXPECT_EQ(r.eventInfo.newDiscreteStatesNeeded, fmi2False);
    EXPECT_EQ(r.eventInfo.terminateSimulation, fmi2False);
    EXPECT_EQ(r.eventInfo.nominalsOfContinuousStatesChanged, fmi2False);
    EXPECT_EQ(r.eventInfo.valuesOfContinuousStatesChanged, fmi2False);
    EXPECT_EQ(r.eventInfo.nextEventTimeDefined, fmi2False);
    EXPECT_EQ(r.eventInfo.nextEventTime, 0.0);
    fmi2FreeInstance(c);
}

// Name and GUID are passed in writable buffers so that they can be altered once the call has
// returned.
TEST(Instantiate, KeepsItsOwnCopiesOfNameAndGuidAndTheModelExchangeType) {
    FmuHost host;
    char name[] = "copied";
    char guid[64];
    std::strcpy(guid, expectedGuid);
    InstantiateArgs args;
    fmi2Component c = host.instantiate(args.name(name).withGuid(guid).type(fmi2ModelExchange));
    ASSERT_NE(c, nullptr);
    // If the record had kept the caller's pointers, these two writes would show up in the
    // comparisons below as "Xopied" and a changed GUID.
    name[0] = 'X';
    guid[1] = 'X';
    const ComponentRecord& r = recordOf(c);
    EXPECT_STREQ(r.instanceName, "copied");
    EXPECT_STREQ(r.guid, expectedGuid);
    EXPECT_EQ(r.fmuType, fmi2ModelExchange);
    fmi2FreeInstance(c);
}

// The same successful call logs nothing when logging is off, so the trace line depends on the
// loggingOn argument. That argument also sets all four categories at once.
TEST(Instantiate, WithLoggingOnTracesTheGuidAndEnablesEveryCategory) {
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().logging(true));
    ASSERT_NE(c, nullptr);
    EXPECT_THAT(host.logger.lines(),
                ElementsAre("fmi2OK logFmiCall 'inst': fmi2Instantiate: GUID=" + std::string(expectedGuid)));
    EXPECT_EQ(host.logger.records()[0].environment, host.environment());
    const ComponentRecord& r = recordOf(c);
    EXPECT_EQ(r.loggingOn, fmi2True);
    EXPECT_THAT(r.logCategoryEnabled, ElementsAre(fmi2True, fmi2True, fmi2True, fmi2True));
    fmi2FreeInstance(c);
}

// The location is handed over as text: "%20" is not decoded, "%s" is not taken as a format, and
// NULL arrives in Java as an empty string rather than as null.
TEST(Instantiate, PassesTheResourceLocationUnchangedAndNullAsEmptyText) {
    struct Case {
        const char* given;
        std::string received;
    };
    const Case cases[] = {
        {"file:///opt/fmu/resources", "\"file:///opt/fmu/resources\""},
        {"file:///tmp/a%20b/%s", "\"file:///tmp/a%20b/%s\""},
        {"", "\"\""},
        {nullptr, "\"\""},
    };
    for (const Case& k : cases) {
        // Each row needs a fresh script. The NULL row expects the same call text as the row before
        // it, so a call left over from there would satisfy Contains by mistake.
        simScript::reset();
        FmuHost host;
        fmi2Component c = host.instantiate(InstantiateArgs().resources(k.given));
        ASSERT_NE(c, nullptr) << (k.given ? k.given : "NULL");
        EXPECT_THAT(simScript::callTexts(), ::testing::Contains("doInstantiate(\"inst\", " + k.received + ")"));
        fmi2FreeInstance(c);
    }
}

// The name holds format directives and a character outside ASCII. It is followed along both ways
// out of the call: through the logger on a failure, then through the Java calls and the record on
// a success.
TEST(Instantiate, AnInstanceNameIsPassedOnAsData) {
    const char* name = "a%sb%n ü";
    simScript::setAnswer("doInitConnection", false);
    FmuHost host;
    EXPECT_EQ(host.instantiate(InstantiateArgs().name(name)), nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre("fmi2Error error 'a%sb%n ü': fmi2Instantiate: Process error",
                                                 "fmi2Error error 'a%sb%n ü': Not connected"));
    // A scripted answer stays in force until it is changed, so the second attempt would fail as
    // well without this line.
    simScript::setAnswer("doInitConnection", true);
    fmi2Component c = host.instantiate(InstantiateArgs().name(name));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(simScript::callTexts().back(), "getProp(\"a%sb%n ü\", \"number_of_reals\")");
    EXPECT_STREQ(recordOf(c).instanceName, name);
    fmi2FreeInstance(c);
}

// ---- refused before any Java call ------------------------------------------

namespace {

// One row of bad arguments. The three flags say which callbacks are present, and lines is the
// exact log expected, which has to be empty when there is no logger.
struct Refusal {
    const char* what;
    bool logger, allocate, release;
    const char* instanceName;
    const char* guid;
    std::vector<std::string> lines;
};

// Names the row in a failure message by its description instead of a dump of the struct's bytes.
void PrintTo(const Refusal& k, std::ostream* os) { *os << k.what; }

class InstantiateRefusal : public ::testing::TestWithParam<Refusal> {};

} // namespace

// Logging is switched on for every row, yet no expected list holds the GUID trace: a refused call
// ends before that line is written.
TEST_P(InstantiateRefusal, ReturnsNullWithItsMessageAndNeitherJavaCallNorAllocation) {
    const Refusal& k = GetParam();
    FmuHost host;
    // The struct is built by hand because host.callbacks is complete, while the rows need single
    // callbacks missing. The environment is still the host's, so a message from a refused call
    // must carry it too.
    const fmi2CallbackFunctions callbacks{k.logger ? &RecordingLogger::callback : nullptr,
                                          k.allocate ? &CountingAllocator::allocate : nullptr,
                                          k.release ? &CountingAllocator::release : nullptr, nullptr,
                                          host.environment()};
    EXPECT_EQ(fmi2Instantiate(k.instanceName, fmi2CoSimulation, k.guid, defaultResources, &callbacks, fmi2False,
                              fmi2True),
              nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAreArray(k.lines));
    for (const LogRecord& r : host.logger.records()) EXPECT_EQ(r.environment, host.environment());
    EXPECT_THAT(simScript::methods(), IsEmpty());
    EXPECT_THAT(host.allocator.requests(), IsEmpty());
}

namespace {
// A wrong GUID is reported between this text and the next one, so the line names both the GUID
// received and the one expected.
const std::string wrongGuid = "fmi2Error error 'inst': fmi2Instantiate: Wrong GUID ";
const std::string expected = std::string(". Expected ") + expectedGuid + ".";
} // namespace

// Rows with several faults fix the order of the checks: logger, memory callbacks, name, GUID. With
// no callbacks and no name the callbacks are reported and the name reaches the logger as NULL; a
// missing name itself is reported under '?'. The GUID must match character for character, so
// another case, absent braces or a trailing space are enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Rows, InstantiateRefusal,
    ::testing::Values(
        Refusal{"no logger", false, true, true, "inst", expectedGuid, {}},
        Refusal{"no logger nor anything else", false, false, false, nullptr, nullptr, {}},
        Refusal{"no allocateMemory",
                true,
                false,
                true,
                "inst",
                expectedGuid,
                {"fmi2Error error 'inst': fmi2Instantiate: Missing callback function."}},
        Refusal{"no freeMemory",
                true,
                true,
                false,
                "inst",
                expectedGuid,
                {"fmi2Error error 'inst': fmi2Instantiate: Missing callback function."}},
        Refusal{"no memory callbacks and no name",
                true,
                false,
                false,
                nullptr,
                expectedGuid,
                {"fmi2Error error <null>: fmi2Instantiate: Missing callback function."}},
        Refusal{"NULL name",
                true,
                true,
                true,
                nullptr,
                expectedGuid,
                {"fmi2Error error '?': fmi2Instantiate: Missing instance name."}},
        Refusal{"empty name",
                true,
                true,
                true,
                "",
                expectedGuid,
                {"fmi2Error error '?': fmi2Instantiate: Missing instance name."}},
        Refusal{"empty name and NULL GUID",
                true,
                true,
                true,
                "",
                nullptr,
                {"fmi2Error error '?': fmi2Instantiate: Missing instance name."}},
        Refusal{
            "NULL GUID", true, true, true, "inst", nullptr, {"fmi2Error error 'inst': fmi2Instantiate: Missing GUID."}},
        Refusal{"empty GUID", true, true, true, "inst", "", {"fmi2Error error 'inst': fmi2Instantiate: Missing GUID."}},
        Refusal{"GUID in lower case",
                true,
                true,
                true,
                "inst",
                "{da25013d-f0be-43da-a036-345e9420eb33}",
                {wrongGuid + "{da25013d-f0be-43da-a036-345e9420eb33}" + expected}},
        Refusal{"GUID without braces",
                true,
                true,
                true,
                "inst",
                "DA25013D-F0BE-43DA-A036-345E9420EB33",
                {wrongGuid + "DA25013D-F0BE-43DA-A036-345E9420EB33" + expected}},
        Refusal{"GUID with a trailing space",
                true,
                true,
                true,
                "inst",
                "{DA25013D-F0BE-43DA-A036-345E9420EB33} ",
                {wrongGuid + "{DA25013D-F0BE-43DA-A036-345E9420EB33} " + expected}},
        Refusal{"GUID holding format directives",
                true,
                true,
                true,
                "inst",
                "%s%d%n%%",
                {wrongGuid + "%s%d%n%%" + expected}}));

// Without callbacks there is no logger to report to, so the null result is the only sign of the
// refusal. Logging is requested here to show that the flag does not lead to a use of the missing
// struct.
TEST(Instantiate, ANullCallbacksPointerReturnsNullWithoutJavaCall) {
    EXPECT_EQ(fmi2Instantiate("inst", fmi2CoSimulation, expectedGuid, defaultResources, nullptr, fmi2False, fmi2True),
              nullptr);
    EXPECT_THAT(simScript::methods(), IsEmpty());
}

// ---- the connection fails ----------------------------------------------------

TEST(Instantiate, CreateReturningNullFailsWithCannotFindJavaClasses) {
    // An object held from an earlier connection would be used when create returns null, and the
    // call would then succeed. It has to be dropped first for this failure to appear.
    releaseSimulationObject();
    FmuHost host;
    simScript::setCreateReturnsNull(true);
    EXPECT_EQ(host.instantiate(InstantiateArgs().logging(true)), nullptr);
    // A failed connection gives two lines: the fixed one, then the reason. The GUID trace is
    // absent although logging is on.
    EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': Cannot find Java classes"));
    EXPECT_THAT(simScript::methods(), ElementsAre("create"));
    EXPECT_TRUE(host.allocator.requests().empty());
}

// The object exists but refuses the connection, so doInstantiate is not called. No instance was
// set up on the Java side, hence no doFreeInstance either.
TEST(Instantiate, DoInitConnectionFalseFailsWithNotConnected) {
    FmuHost host;
    simScript::setAnswer("doInitConnection", false);
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': Not connected"));
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection"));
    EXPECT_TRUE(host.allocator.requests().empty());
}

// Of the three connection steps this is the one whose reason comes from Java, through an extra
// getLasterror call. An empty text and a null both give an empty reason, and the second line is
// logged even then.
TEST(Instantiate, DoInstantiateFalseReportsTheJavaSidesTextVerbatim) {
    struct Case {
        simScript::JavaText lastError;
        std::string reported;
    };
    const Case cases[] = {
        {"model file missing", "model file missing"},
        {"100% wrong: %s %d %n %%", "100% wrong: %s %d %n %%"},
        {"", ""},
        {std::nullopt, ""},
    };
    for (const Case& k : cases) {
        simScript::reset();
        simScript::setAnswer("doInstantiate", false);
        simScript::setLastError(k.lastError);
        FmuHost host;
        EXPECT_EQ(host.instantiate(), nullptr);
        EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': " + k.reported));
        std::vector<std::string> calls = connectionCalls;
        calls.push_back("getLasterror()");
        EXPECT_THAT(simScript::callTexts(), ElementsAreArray(calls));
        EXPECT_TRUE(host.allocator.requests().empty());
    }
}

// An exception counts as the failing answer of the method that threw it: create as if it had
// returned null, the other two as if they had returned false. The reasons are the same as in the
// tests above.
TEST(Instantiate, AnExceptionFromAConnectionMethodIsDescribedAndFailsTheConnection) {
    struct Case {
        const char* method;
        std::string reason;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"create", "Cannot find Java classes", {"create"}},
        {"doInitConnection", "Not connected", {"create", "doInitConnection"}},
        {"doInstantiate", "the reason", {"create", "doInitConnection", "doInstantiate", "getLasterror"}},
    };
    for (const Case& k : cases) {
        // Needed for the create row: with an object still held, a failing create would not fail
        // the connection.
        releaseSimulationObject();
        simScript::throwFrom(k.method, std::string("thrown by ") + k.method);
        simScript::setLastError("the reason");
        FmuHost host;
        EXPECT_EQ(host.instantiate(), nullptr) << k.method;
        EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': " + k.reason))
            << k.method;
        EXPECT_THAT(simScript::methods(), ElementsAreArray(k.calls));
        EXPECT_THAT(simScript::takeErr(), HasSubstr(std::string("bvtest.ScriptedException: thrown by ") + k.method));
    }
}

// The scripted text must not show up, because the call that would deliver it throws. The reason
// line is still logged, with the same empty text as for a null answer.
TEST(Instantiate, AnExceptionFromGetLasterrorGivesAnEmptyReason) {
    FmuHost host;
    simScript::setAnswer("doInstantiate", false);
    simScript::setLastError("never read");
    simScript::throwFrom("getLasterror", "thrown by getLasterror");
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': "));
}

// ---- the count of reals --------------------------------------------------------

namespace {

// A text answered for number_of_reals, where nullopt stands for a Java null, and the count it has
// to lead to.
struct CountCase {
    simScript::JavaText text;
    size_t reals; // objects in the request for reals
};

// Puts quotes around the text so that an empty string, leading blanks and a null can be told apart
// in the output.
void PrintTo(const CountCase& k, std::ostream* os) { *os << (k.text ? "\"" + *k.text + "\"" : "null"); }

class RealsCount : public ::testing::TestWithParam<CountCase> {};

} // namespace

// The count is observed through the size of the second request; the other seven requests must stay
// the same whatever the text is.
TEST_P(RealsCount, IsReadAsAtoiReadsAndSizesTheRealsBlock) {
    const CountCase& k = GetParam();
    simScript::setProp("number_of_reals", k.text);
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr) << ::testing::PrintToString(host.logger.lines());
    EXPECT_THAT(requestsOf(host.allocator), ElementsAreArray(recordRequests(k.reals)));
    EXPECT_EQ(simScript::callTexts().back(), "getProp(\"inst\", \"number_of_reals\")");
    fmi2FreeInstance(c);
}

// Leading white space is skipped, then one sign is taken, then digits up to the first other
// character: "12abc" gives 12, "3 4" gives 3 and "0x10" gives 0 because it stops at the x. In " -
// 3" a blank follows the sign, so no digit is read and the result is 0. Text without a number and
// a null also give 0, which is a valid count and still yields an instance.
INSTANTIATE_TEST_SUITE_P(Texts, RealsCount,
                         ::testing::Values(CountCase{"5", 5}, CountCase{"0", 0}, CountCase{" 7", 7},
                                           CountCase{"\t\n\v\f\r 12", 12}, CountCase{"+4", 4},
                                           CountCase{"007", 7}, CountCase{"12abc", 12}, CountCase{"3 4", 3},
                                           CountCase{"-0", 0}, CountCase{"0x10", 0}, CountCase{"abc", 0},
                                           CountCase{"", 0}, CountCase{"+", 0}, CountCase{" - 3", 0},
                                           CountCase{std::nullopt, 0}, CountCase{"1000000", 1000000}));

TEST(Instantiate, ACountBeyondThe32BitRangeSaturates) {
    // 2147483647 reals are more than the test host hands out: the request
    // itself shows the saturated count.
    for (const char* text : {"2147483647", "2147483648", "99999999999", "18446744073709551617",
                             "99999999999999999999999999999", "  +000000000000000000000000000000000000000002147483648"}) {
        simScript::reset();
        simScript::setProp("number_of_reals", text);
        FmuHost host;
        EXPECT_EQ(host.instantiate(), nullptr) << text;
        const std::vector<AllocationRequest> requests = host.allocator.requests();
        ASSERT_GE(requests.size(), 2u) << text;
        EXPECT_EQ(requests[1].nobj, size_t(2147483647)) << text;
        EXPECT_EQ(requests[1].size, sizeof(fmi2Real)) << text;
        EXPECT_THAT(host.logger.lines(), ElementsAre(outOfMemory)) << text;
        EXPECT_TRUE(host.allocator.balanced()) << text << "\n" << host.allocator.report();
    }
}

// With a 64-bit size_t, -1 is requested as 18446744073709551615 objects. Going through an unsigned
// 32-bit type would give 4294967295 instead and fail the comparison. "-99999999999" saturates at
// the lower bound, -2147483648.
TEST(Instantiate, ANegativeCountIsRequestedWidenedAsASignedNumberAndEndsInOutOfMemory) {
    struct Case {
        const char* text;
        int64_t count;
    };
    const Case cases[] = {{"-1", -1}, {"-3", -3}, {"-2147483648", -2147483648LL}, {"-99999999999", -2147483648LL}};
    for (const Case& k : cases) {
        simScript::reset();
        simScript::setProp("number_of_reals", k.text);
        FmuHost host;
        EXPECT_EQ(host.instantiate(), nullptr) << k.text;
        // All eight requests are expected although the reals are refused: the blocks after them
        // are still requested, and the check for missing ones follows.
        EXPECT_THAT(requestsOf(host.allocator), ElementsAreArray(recordRequests(static_cast<size_t>(k.count))))
            << k.text;
        EXPECT_THAT(host.logger.lines(), ElementsAre(outOfMemory)) << k.text;
        EXPECT_TRUE(host.allocator.balanced()) << k.text << "\n" << host.allocator.report();
    }
}

namespace {

// A careless host: a request whose byte count overflows gets a small block
// instead of NULL. Every other request goes to the counting allocator.
void* carelessBlock = nullptr;

void* carelessAllocate(size_t nobj, size_t size) {
    // The division tests for overflow without causing one, and the size check keeps it from
    // dividing by zero. For a count of -1, nobj is SIZE_MAX and exceeds SIZE_MAX / 8, so 64 bytes
    // are handed out. There is room to remember one such block, which is enough as long as a
    // single request per call overflows.
    if (size != 0 && nobj > SIZE_MAX / size) return carelessBlock = std::calloc(1, 64);
    return CountingAllocator::allocate(nobj, size);
}

void carelessRelease(void* obj) {
    // The test for null comes first because carelessBlock is null while no such block is out; a
    // release of NULL would otherwise match it and bypass the counting allocator.
    if (obj && obj == carelessBlock) {
        std::free(obj);
        // Cleared so that the test can tell that the block came back.
        carelessBlock = nullptr;
        return;
    }
    CountingAllocator::release(obj);
}

} // namespace

// Here the request for -1 reals is answered with a real pointer, so a check for null alone would
// let the call succeed with a block far too small. The negative count itself must lead to the
// failure.
TEST(Instantiate, ABlockAHostHandsOutForANegativeCountIsNotUsed) {
    simScript::setProp("number_of_reals", "-1");
    FmuHost host;
    const fmi2CallbackFunctions careless{&RecordingLogger::callback, &carelessAllocate, &carelessRelease, nullptr,
                                         host.environment()};
    EXPECT_EQ(fmi2Instantiate("inst", fmi2CoSimulation, expectedGuid, defaultResources, &careless, fmi2False,
                              fmi2False),
              nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(outOfMemory));
    EXPECT_EQ(carelessBlock, nullptr) << "the block handed out for the negative count is given back";
    // Covers the blocks that went through the counting allocator. The careless block is unknown to
    // it and is checked separately above.
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
    EXPECT_EQ(simScript::callTexts().back(), "doFreeInstance(\"inst\")");
}

// ---- memory ------------------------------------------------------------------

TEST(Instantiate, AnyRequestAnsweredNullEndsInOutOfMemoryAndGivesEveryBlockBack) {
    // Runs through the eight positions of recordRequests, from the record at 0 to the copy of the
    // GUID at 7.
    for (size_t failing = 0; failing < 8; ++failing) {
        simScript::reset();
        FmuHost host;
        host.allocator.failRequest(failing);
        EXPECT_EQ(host.instantiate(InstantiateArgs().logging(true)), nullptr) << "request " << failing;
        // Logging is on, and even with the last block refused the GUID trace does not appear: it
        // is written after all blocks are known to be there.
        EXPECT_THAT(host.logger.lines(), ElementsAre(outOfMemory)) << "request " << failing;
        EXPECT_TRUE(host.allocator.balanced()) << "request " << failing << "\n" << host.allocator.report();
        // Without a record there is no count to ask for; either way the Java
        // side is told to forget the instance it set up.
        std::vector<std::string> calls = failing == 0 ? connectionCalls : successfulCalls();
        calls.push_back("doFreeInstance(\"inst\")");
        EXPECT_THAT(simScript::callTexts(), ElementsAreArray(calls)) << "request " << failing;
        // Without the record there is nowhere to keep further pointers, so the call must stop
        // after this one request.
        if (failing == 0) {
            EXPECT_EQ(host.allocator.requests().size(), 1u);
        }
    }
}

// The integers, booleans and strings are requested with zero objects whatever the count of reals
// is, so "5" fails just as "0" does. C allows calloc to answer NULL to such a request, but here
// that answer is treated as a refusal.
TEST(Instantiate, AHostThatRefusesZeroObjectRequestsCanNeverInstantiate) {
    for (const char* reals : {"5", "0"}) {
        simScript::reset();
        simScript::setProp("number_of_reals", reals);
        FmuHost host;
        host.allocator.failZeroObjectRequests();
        EXPECT_EQ(host.instantiate(), nullptr) << reals;
        EXPECT_THAT(host.logger.lines(), ElementsAre(outOfMemory));
        EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
    }
}

// ---- a failure after the Java side set the instance up ------------------------

TEST(Instantiate, AFailureAfterTheConnectionHandsTheNameBackSoThatARetryWithItWorks) {
    // The failures lie at different depths: before the count is read, at the reals, at the last
    // block, and through the count alone. After each, the name has to be free for a second attempt
    // against the same script.
    struct Case {
        const char* what;
        int failing;            // request answered NULL, or -1
        const char* realsCount; // number_of_reals, or nullptr for the default
    };
    const Case cases[] = {
        {"the record refused", 0, nullptr},
        {"the reals refused", 1, nullptr},
        {"the copy of the GUID refused", 7, nullptr},
        {"a negative count", -1, "-4"},
        {"a count no host meets", -1, "2147483648"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        simScript::reset();
        // Set for the name "pump" alone and before the call, since the count is read during
        // instantiation.
        if (k.realsCount) simScript::setInstanceProp("pump", "number_of_reals", k.realsCount);
        {
            FmuHost host;
            if (k.failing >= 0) host.allocator.failRequest(static_cast<size_t>(k.failing));
            EXPECT_EQ(host.instantiate(InstantiateArgs().name("pump")), nullptr);
            EXPECT_THAT(host.logger.lines(), ElementsAre("fmi2Error error 'pump': fmi2Instantiate: Out of memory."));
            EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
        }
        const std::vector<simScript::JavaCall> calls = simScript::calls();
        // Needed because the comparison of targets below reaches back to the last call but one.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(simScript::describe(calls.back()), "doFreeInstance(\"pump\")");
        // The call before doFreeInstance is doInstantiate when the record was refused and getProp
        // otherwise. Either one went to the object that holds the instance.
        EXPECT_EQ(calls.back().target, calls[calls.size() - 2].target) << "the object that set the instance up";
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const simScript::JavaCall& c) { return c.method == "doFreeInstance"; }),
                  1);

        // Replaces the bad count of the last two rows, which would otherwise make the retry fail
        // in the same way.
        simScript::setInstanceProp("pump", "number_of_reals", "5");
        FmuHost host;
        // The script is not reset between the attempts, so its list still holds the calls of the
        // first one. The comparison below starts after them.
        const size_t before = simScript::calls().size();
        fmi2Component c = host.instantiate(InstantiateArgs().name("pump"));
        ASSERT_NE(c, nullptr) << ::testing::PrintToString(host.logger.lines());
        const std::vector<std::string> retry = simScript::callTexts();
        EXPECT_THAT(std::vector<std::string>(retry.begin() + static_cast<std::ptrdiff_t>(before), retry.end()),
                    ElementsAre("create()", "doInitConnection()",
                                "doInstantiate(\"pump\", \"file:///tmp/bvfmu-test/resources\")",
                                "getProp(\"pump\", \"number_of_reals\")"));
        fmi2FreeInstance(c);
        EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
    }
}

// Same failure as request 1 above, but the expected list stops at getProp, without doFreeInstance.
// Nothing in the body arranges this: the test needs a Java side that lacks the method, and fails
// on the extra call if it runs where the method exists.
TEST(WithoutDoFreeInstance, AFailureAfterTheConnectionStillEndsInOutOfMemory) {
    FmuHost host;
    host.allocator.failRequest(1);
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(outOfMemory));
    EXPECT_THAT(simScript::callTexts(), ElementsAreArray(successfulCalls()));
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
}

// ---- what the host's logger receives -------------------------------------------

TEST(Instantiate, AFixedMessageIsTheFormatItselfAndAnOutsideTextIsTheArgumentOfPercentS) {
    // Takes the callbacks separately from the other arguments so that one of the calls can go
    // without freeMemory. The trace names the call if its result is not null.
    auto run = [](const char* what, const fmi2CallbackFunctions* callbacks, const InstantiateArgs& a) {
        SCOPED_TRACE(what);
        EXPECT_EQ(fmi2Instantiate(a.instanceName, a.fmuType, a.guid, a.resourceLocation, callbacks, a.visible,
                                  a.loggingOn),
                  nullptr);
    };
    // Pairs the raw format with the text after expansion. The two are equal for a fixed message.
    auto formatsAndTexts = [](const RecordingLogger& logger) {
        std::vector<std::pair<std::string, std::string>> result;
        for (const LogRecord& r : logger.records()) result.emplace_back(r.format, r.text);
        return result;
    };
    using Pair = std::pair<std::string, std::string>;
    {
        FmuHost host;
        const fmi2CallbackFunctions noRelease{&RecordingLogger::callback, &CountingAllocator::allocate, nullptr,
                                              nullptr, host.environment()};
        // The three refusals share one logger, so their messages arrive in the order of these
        // calls. The first uses its own callbacks but the host's environment, and its message is
        // expected in the same list.
        run("missing callback", &noRelease, InstantiateArgs());
        run("missing name", &host.callbacks, InstantiateArgs().name(""));
        run("missing GUID", &host.callbacks, InstantiateArgs().withGuid(""));
        const std::string missing[] = {"fmi2Instantiate: Missing callback function.",
                                       "fmi2Instantiate: Missing instance name.", "fmi2Instantiate: Missing GUID."};
        EXPECT_THAT(formatsAndTexts(host.logger),
                    ElementsAre(Pair{missing[0], missing[0]}, Pair{missing[1], missing[1]}, Pair{missing[2], missing[2]}));
    }
    {
        simScript::setAnswer("doInstantiate", false);
        // As a format this text would take "% d" as a directive and then ask for a string that was
        // not passed. As the argument of "%s" it has to come out unchanged.
        simScript::setLastError("50% done: %s");
        FmuHost host;
        EXPECT_EQ(host.instantiate(), nullptr);
        EXPECT_THAT(formatsAndTexts(host.logger),
                    ElementsAre(Pair{"fmi2Instantiate: Process error", "fmi2Instantiate: Process error"},
                                Pair{"%s", "50% done: %s"}));
        // The next block needs the connection to succeed so that the call gets as far as its
        // memory requests.
        simScript::setAnswer("doInstantiate", true);
    }
    {
        FmuHost host;
        host.allocator.failRequest(0);
        EXPECT_EQ(host.instantiate(), nullptr);
        EXPECT_THAT(formatsAndTexts(host.logger),
                    ElementsAre(Pair{"fmi2Instantiate: Out of memory.", "fmi2Instantiate: Out of memory."}));
    }
}

// ---- repeated instantiation ---------------------------------------------------

TEST(Instantiate, EveryInstantiationCreatesANewSimulationObjectAndUsesIt) {
    FmuHost host;
    fmi2Component a = host.instantiate(InstantiateArgs().name("a"));
    fmi2Component b = host.instantiate(InstantiateArgs().name("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(simScript::createdSimObjects(), 2);
    std::vector<std::string> targets;
    for (const simScript::JavaCall& call : simScript::calls())
        targets.push_back(call.method + "@" + std::to_string(call.target));
    EXPECT_THAT(targets, ElementsAre("create@0", "doInitConnection@1", "doInstantiate@1", "getProp@1", "create@0",
                                     "doInitConnection@2", "doInstantiate@2", "getProp@2"));
    fmi2FreeInstance(b);
    fmi2FreeInstance(a);
}

TEST(Instantiate, AReplacedSimulationObjectIsNoLongerReferenced) {
    FmuHost host;
    std::vector<fmi2Component> instances;
    for (const char* name : {"a", "b", "c"}) {
        instances.push_back(host.instantiate(InstantiateArgs().name(name)));
        ASSERT_NE(instances.back(), nullptr);
    }
    // All three instances are still open at this point, so the check below also shows that an open
    // instance does not keep the object it was created with.
    EXPECT_EQ(simScript::createdSimObjects(), 3);
    // Only the latest object may be held; an earlier one still reachable was
    // kept by a global reference the connection replaced without deleting it,
    // or by a local reference left behind.
    EXPECT_EQ(simScript::liveSimObjects(), 1);
    for (fmi2Component c : instances) fmi2FreeInstance(c);
}

// The counterpart of the test in which create returns null with nothing held. Here the object from
// the first instantiation is still there, so the second one runs its whole connection on target 1
// and succeeds.
TEST(Instantiate, ACreateThatFailsWhileAnObjectIsHeldConnectsThroughTheHeldOne) {
    FmuHost host;
    fmi2Component a = host.instantiate(InstantiateArgs().name("a"));
    ASSERT_NE(a, nullptr);
    simScript::setCreateReturnsNull(true);
    fmi2Component b = host.instantiate(InstantiateArgs().name("b"));
    EXPECT_NE(b, nullptr);
    std::vector<std::string> targets;
    for (const simScript::JavaCall& call : simScript::calls())
        targets.push_back(call.method + "@" + std::to_string(call.target));
    EXPECT_THAT(targets, ElementsAre("create@0", "doInitConnection@1", "doInstantiate@1", "getProp@1", "create@0",
                                     "doInitConnection@1", "doInstantiate@1", "getProp@1"));
    fmi2FreeInstance(b);
    fmi2FreeInstance(a);
}

// State left by a successful connection must not hide the reason of a later failure, nor may the
// failure spoil the attempt after it.
TEST(Instantiate, AFailedConnectionAfterASuccessfulOneStillReportsItsReason) {
    FmuHost host;
    fmi2Component a = host.instantiate(InstantiateArgs().name("a"));
    ASSERT_NE(a, nullptr);
    // Drops earlier lines so that the comparison below covers the failing call alone.
    host.logger.clear();
    simScript::setAnswer("doInitConnection", false);
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(host.logger.lines(), ElementsAre(processError, "fmi2Error error 'inst': Not connected"));
    simScript::setAnswer("doInitConnection", true);
    host.logger.clear();
    fmi2Component b = host.instantiate(InstantiateArgs().name("b"));
    EXPECT_NE(b, nullptr);
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    fmi2FreeInstance(b);
    fmi2FreeInstance(a);
}
