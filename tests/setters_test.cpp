// The setters: fmi2SetReal stores each value in reals and hands it to the
// simulation object, bounded by the count the Java side answers at every
// call and by the array fixed at instantiation; fmi2SetInteger,
// fmi2SetBoolean and fmi2SetString refuse every reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmi2Functions.h"
#include "guarded_allocator.h"
#include "run_fixture.h"
#include "sim_script.h"
#include "thread_runner.h"
#include "vm_output.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using runFixture::callMark;
using runFixture::callTextsSince;
using runFixture::illegalReferenceLine;
using runFixture::Instance;
using runFixture::javaCallsSince;
using runFixture::traceLine;

namespace {

// fmi2SetReal asks this before it looks at the first reference, once for each call and not once
// for each value, so the expected call lists below start with it.
const std::string countQuery = "getProp(\"inst\", \"number_of_reals\")";

// References are unsigned in FMI while a Java int is signed, so the text is built from the value
// cast to int32_t. An accepted reference such as 4 reads the same either way. The value comes as
// text because large numbers are written in exponent form: 1e300 is expected as "1e+300".
std::string setRealCall(fmi2ValueReference vr, const std::string& value) {
    return "setReal(\"inst\", " + std::to_string(static_cast<int32_t>(vr)) + ", " + value + ")";
}

// Makes valuesDirty false the way a host does: a getter in initialization mode.
void readOnce(Instance& inst) {
    // The getter may call Java itself, so callers take callMark() after this helper to keep those
    // calls out of their expectations. A failed ASSERT leaves the helper but not the test that
    // called it, and it needs the helper to return void.
    const fmi2ValueReference vr = 0;
    fmi2Real v = 0.0;
    ASSERT_EQ(fmi2GetReal(inst.c, &vr, 1, &v), fmi2OK);
    ASSERT_FALSE(inst.dirty());
}

// Counts matches that do not overlap, since the search resumes behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, because the position would then never move
// on.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The three setters of types the model has none of, with the arguments as
// untyped arrays so that one table serves them all.
struct OtherSetter {
    const char* name;
    // With valueGiven false the setter gets a null value array. With true it gets a fixed array of
    // two elements, so n must not exceed 2 where values could be read.
    std::function<fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, bool valueGiven)> call;
};

const std::vector<OtherSetter>& otherSetters() {
    // Static arrays can be named in the lambdas below without a capture, and they stay alive for
    // as long as the returned table does.
    static const fmi2Integer integers[] = {11, 12};
    static const fmi2Boolean booleans[] = {fmi2True, fmi2False};
    static const fmi2String strings[] = {"a", "b"};
    // Built at the first call and shared afterwards. Tests keep references to its elements inside
    // their own lambdas, which is valid because the vector lives until the program ends.
    static const std::vector<OtherSetter> setters = {
        {"fmi2SetInteger",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             return fmi2SetInteger(c, vr, n, given ? integers : nullptr);
         }},
        {"fmi2SetBoolean",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             return fmi2SetBoolean(c, vr, n, given ? booleans : nullptr);
         }},
        {"fmi2SetString",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             return fmi2SetString(c, vr, n, given ? strings : nullptr);
         }},
    };
    return setters;
}

} // namespace

TEST(SetReal, StoresEveryValueAndSendsItToJavaInOrderAfterOneCountQuery) {
    // Every block of reals takes values: the input block and the two output blocks.
    const fmi2ValueReference vr[] = {4, 6, 0, 3};
    const fmi2Real value[] = {7.0, -0.125, 1e300, 2.5};
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    readOnce(inst);
    const std::vector<double> before = inst.reals(7);
    const size_t mark = callMark();

    EXPECT_EQ(fmi2SetReal(inst.c, vr, 4, value), fmi2OK);
    EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery, setRealCall(4, "7"), setRealCall(6, "-0.125"),
                                              setRealCall(0, "1e+300"), setRealCall(3, "2.5")));
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].args, (std::vector<simScript::JavaValue>{simScript::javaText("inst"), simScript::javaInt(4),
                                                                 simScript::javaReal(7.0)}));
    std::vector<double> expected = before;
    expected[4] = 7.0;
    expected[6] = -0.125;
    expected[0] = 1e300;
    expected[3] = 2.5;
    EXPECT_EQ(inst.reals(7), expected);
    EXPECT_TRUE(inst.dirty());
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
    EXPECT_THAT(inst.lines(), IsEmpty());
}

TEST(SetReal, TheSameReferenceTwiceKeepsTheSecondValueAndJavaGetsBoth) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    const fmi2ValueReference vr = 5;
    const fmi2Real first = 1.25;
    const fmi2Real second = -3.5;
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetReal(inst.c, &vr, 1, &first), fmi2OK);
    EXPECT_EQ(fmi2SetReal(inst.c, &vr, 1, &second), fmi2OK);
    EXPECT_EQ(inst.real(5), -3.5);
    EXPECT_THAT(callTextsSince(mark),
                ElementsAre(countQuery, setRealCall(5, "1.25"), countQuery, setRealCall(5, "-3.5")));
    EXPECT_EQ(inst.state(), StateInstantiated);
}

TEST(SetReal, NoValuesStillAsksTheCountAndChangesNothing) {
    const fmi2ValueReference vr[] = {1};
    const fmi2Real value[] = {9.0};
    struct Row {
        const char* name;
        const fmi2ValueReference* vr;
        const fmi2Real* value;
    };
    for (const Row& row : {Row{"NULL arrays", nullptr, nullptr}, Row{"arrays given", vr, value}}) {
        SCOPED_TRACE(row.name);
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        readOnce(inst);
        const std::vector<double> before = inst.reals(7);
        const size_t mark = callMark();
        EXPECT_EQ(fmi2SetReal(inst.c, row.vr, 0, row.value), fmi2OK);
        EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));
        EXPECT_FALSE(inst.dirty());
        EXPECT_EQ(inst.reals(7), before);
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(SetReal, AReferenceNotBelowTheCountIsRefusedAndNeverUsedAsAnIndex) {
    // Seven reals: 6 is the last one; the others lie outside, read as unsigned.
    struct Row {
        fmi2ValueReference vr;
        bool accepted;
    };
    for (const Row& row : {Row{6, true}, Row{7, false}, Row{8, false}, Row{1000, false}, Row{0x7FFFFFFF, false},
                           Row{0x80000000u, false}, Row{4294967295u, false}}) {
        SCOPED_TRACE("reference " + std::to_string(row.vr));
        GuardedAllocator memory;
        {
            RunHost run;
            run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            const fmi2Real value = 42.0;
            const size_t mark = callMark();
            const fmi2Status status = fmi2SetReal(inst.c, &row.vr, 1, &value);
            if (row.accepted) {
                EXPECT_EQ(status, fmi2OK);
                EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery, setRealCall(row.vr, "42")));
                EXPECT_EQ(inst.real(row.vr), 42.0);
                EXPECT_THAT(inst.lines(), IsEmpty());
            } else {
                EXPECT_EQ(status, fmi2Error);
                EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2SetReal", row.vr)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
                EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));
                EXPECT_EQ(inst.reals(7), std::vector<double>(7, 0.0));
            }
        }
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
}

TEST(SetReal, ElementsBeforeARefusedReferenceStayAppliedAndTheRestIsNotTouched) {
    const fmi2ValueReference vr[] = {4, 7, 5};
    const fmi2Real value[] = {1.5, 2.5, 3.5};
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    readOnce(inst);
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetReal(inst.c, vr, 3, value), fmi2Error);
    EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery, setRealCall(4, "1.5")));
    EXPECT_EQ(inst.real(4), 1.5);
    EXPECT_EQ(inst.real(5), 0.0);
    EXPECT_FALSE(inst.dirty()) << "a call that fails part-way does not mark the values as changed";
    EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2SetReal", 7)));
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");

    // From StateError every setter is an illegal call sequence.
    inst.clearLog();
    EXPECT_EQ(fmi2SetReal(inst.c, vr, 1, value), fmi2Error);
    EXPECT_THAT(inst.lines(), ElementsAre(runFixture::illegalCallLine("fmi2SetReal")));
}

TEST(SetReal, TheCountIsReadFromJavaAtEveryCallAndBoundedByTheArray) {
    // Instantiated with seven reals; then the Java side answers another count.
    struct Row {
        simScript::JavaText count;
        fmi2ValueReference vr;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {std::string(" +4xyz"), 3, true},  {std::string(" +4xyz"), 4, false},
        {std::string("20"), 6, true},      {std::string("20"), 7, false},
        {std::string("20"), 19, false},    {std::string("99999999999"), 6, true},
        {std::string("99999999999"), 7, false}, {std::string("99999999999"), 4294967295u, false},
        {std::string("-3"), 0, false},     {std::string("-3"), 4294967293u, false},
        {std::string("0"), 0, false},      {std::string(""), 0, false},
        {std::string("abc"), 0, false},    {std::nullopt, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("number_of_reals " + (row.count ? "\"" + *row.count + "\"" : std::string("null")) +
                     ", reference " + std::to_string(row.vr));
        GuardedAllocator memory;
        {
            RunHost run;
            run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            ASSERT_EQ(memory.bytesOf(inst.record().reals), 7 * sizeof(fmi2Real));
            simScript::setProp("number_of_reals", row.count);
            const fmi2Real value = 6.5;
            const size_t mark = callMark();
            const fmi2Status status = fmi2SetReal(inst.c, &row.vr, 1, &value);
            if (row.accepted) {
                EXPECT_EQ(status, fmi2OK);
                EXPECT_EQ(inst.real(row.vr), 6.5);
                EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery, setRealCall(row.vr, "6.5")));
            } else {
                EXPECT_EQ(status, fmi2Error);
                EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2SetReal", row.vr)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
                EXPECT_EQ(inst.reals(7), std::vector<double>(7, 0.0));
                EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));
            }
        }
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
}

TEST(SetReal, ACountWithoutDigitsRefusesNothingWhenThereAreNoValues) {
    simScript::setProp("number_of_reals", std::string("abc"));
    RunHost run;
    Instance inst = run.instance(runFixture::Model{0, 0, 0});
    ASSERT_TRUE(inst.ok());
    EXPECT_EQ(fmi2SetReal(inst.c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(inst.state(), StateInstantiated);
    EXPECT_THAT(inst.lines(), IsEmpty());
}

TEST(SetReal, AJavaExceptionInSetRealFailsTheCallWithTheJavaSidesReason) {
    // The Java side kept its old value: the host must not go on as if it
    // had the new one.
    struct Row {
        simScript::JavaText reason;
        const char* line;
    };
    const std::vector<Row> rows = {
        {std::string("setReal of instance 'inst': unknown instance"),
         "fmi2Error logError 'inst': fmi2SetReal: setReal of instance 'inst': unknown instance"},
        {std::nullopt, "fmi2Error logError 'inst': fmi2SetReal: the Java method setReal threw an exception."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const fmi2ValueReference vr[] = {4, 5};
        const fmi2Real value[] = {1.0, 2.0};
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        simScript::throwFrom("setReal", "setReal refused the value");
        simScript::setLastError(row.reason);
        simScript::takeErr();
        const size_t mark = callMark();
        EXPECT_EQ(fmi2SetReal(inst.c, vr, 2, value), fmi2Error);
        EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery, setRealCall(4, "1"), "getLasterror()"));
        EXPECT_EQ(occurrences(simScript::takeErr(), "bvtest.ScriptedException: setReal refused the value"), 1u);
        EXPECT_EQ(inst.real(4), 1.0);
        EXPECT_EQ(inst.state(), StateError);
        EXPECT_THAT(inst.lines(), ElementsAre(row.line));
        simScript::reset();
    }
}

TEST(SetReal, TracesTheCountAndEveryValueStored) {
    const fmi2ValueReference vr[] = {4, 5, 6, 9};
    const fmi2Real value[] = {7.0, 1.0 / 3.0, -1e300, 1.0};
    RunHost run;
    Instance inst = run.instance(runFixture::Model(), InstantiateArgs().logging(true));
    ASSERT_TRUE(inst.ok());
    inst.clearLog();
    EXPECT_EQ(fmi2SetReal(inst.c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(fmi2SetReal(inst.c, vr, 4, value), fmi2Error);
    EXPECT_THAT(inst.lines(),
                ElementsAre(traceLine("fmi2SetReal: nvr = 0"), traceLine("fmi2SetReal: nvr = 4"),
                            traceLine("fmi2SetReal: #r4# = 7"), traceLine("fmi2SetReal: #r5# = 0.3333333333333333"),
                            traceLine("fmi2SetReal: #r6# = -1e+300"), illegalReferenceLine("fmi2SetReal", 9)));
}

TEST(Setters, NullArraysAreRefusedNamingTheFirstOneMissing) {
    const fmi2ValueReference vr[] = {4, 5};
    const fmi2Real reals[] = {1.0, 2.0};
    struct Row {
        bool vrGiven;
        bool valueGiven;
        const char* named;
    };
    const std::vector<Row> rows = {{false, false, "vr[]"}, {false, true, "vr[]"}, {true, false, "value[]"}};
    std::vector<OtherSetter> setters = otherSetters();
    setters.insert(setters.begin(),
                   OtherSetter{"fmi2SetReal", [&](fmi2Component c, const fmi2ValueReference* v, size_t n, bool given) {
                                   return fmi2SetReal(c, v, n, given ? reals : nullptr);
                               }});
    for (const OtherSetter& setter : setters) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(setter.name) + " with " + (row.vrGiven ? "vr" : "no vr") + " and " +
                         (row.valueGiven ? "values" : "no values"));
            RunHost run;
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            const size_t mark = callMark();
            EXPECT_EQ(setter.call(inst.c, row.vrGiven ? vr : nullptr, 2, row.valueGiven), fmi2Error);
            EXPECT_THAT(inst.lines(), ElementsAre(runFixture::nullArgumentLine(setter.name, row.named)));
            EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
            EXPECT_THAT(callTextsSince(mark), IsEmpty());
            EXPECT_EQ(inst.reals(7), std::vector<double>(7, 0.0));
        }
    }
}

TEST(Setters, EachSetterIsRefusedOutsideItsStatesAsAnIllegalCallSequence) {
    const fmi2ValueReference vr = 4;
    const fmi2Real value = 1.0;
    struct Row {
        const char* name;
        StateMask allowed;
        std::function<fmi2Status(fmi2Component)> call;
    };
    std::vector<Row> rows = {
        {"fmi2SetReal", 0x03E, [&](fmi2Component c) { return fmi2SetReal(c, &vr, 1, &value); }}};
    for (const OtherSetter& setter : otherSetters()) {
        rows.push_back({setter.name, 0x02E, [&setter](fmi2Component c) { return setter.call(c, nullptr, 0, false); }});
    }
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
                EXPECT_EQ(runFixture::stateName(inst.state()), s.name);
                EXPECT_THAT(inst.lines(), IsEmpty());
            } else {
                EXPECT_EQ(status, fmi2Error);
                EXPECT_THAT(inst.lines(), ElementsAre(runFixture::illegalCallLine(row.name)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
                EXPECT_THAT(callTextsSince(mark), IsEmpty());
                EXPECT_EQ(inst.real(4), 0.0);
            }
        }
    }
}

TEST(Setters, ANullComponentIsRefusedWithNothingLoggedAndNoJavaCall) {
    FmuHost host;
    const fmi2ValueReference vr = 0;
    const fmi2Real value = 1.0;
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetReal(nullptr, &vr, 1, &value), fmi2Error);
    EXPECT_EQ(fmi2SetReal(nullptr, nullptr, 0, nullptr), fmi2Error);
    for (const OtherSetter& setter : otherSetters()) {
        SCOPED_TRACE(setter.name);
        EXPECT_EQ(setter.call(nullptr, &vr, 1, true), fmi2Error);
    }
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    EXPECT_THAT(callTextsSince(mark), IsEmpty());
}

TEST(Setters, IntegerBooleanAndStringSettersRefuseEveryReferenceAndNeverCallJava) {
    for (const OtherSetter& setter : otherSetters()) {
        for (const fmi2ValueReference vr : {0u, 4u, 0x80000000u, 4294967295u}) {
            SCOPED_TRACE(std::string(setter.name) + " reference " + std::to_string(vr));
            RunHost run;
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            inst.enterInitializationMode();
            readOnce(inst);
            const fmi2ValueReference refs[] = {vr, 1};
            const size_t mark = callMark();
            EXPECT_EQ(setter.call(inst.c, refs, 2, true), fmi2Error);
            EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine(setter.name, vr)));
            EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
            EXPECT_THAT(callTextsSince(mark), IsEmpty());
            EXPECT_FALSE(inst.dirty());
        }
    }
}

TEST(Setters, IntegerBooleanAndStringSettersWithNoValuesSucceedAndChangeNothing) {
    const fmi2ValueReference vr = 0;
    for (const OtherSetter& setter : otherSetters()) {
        SCOPED_TRACE(setter.name);
        RunHost run;
        Instance inst = run.instance(runFixture::Model(), InstantiateArgs().logging(true));
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        readOnce(inst);
        inst.clearLog();
        const size_t mark = callMark();
        EXPECT_EQ(setter.call(inst.c, nullptr, 0, false), fmi2OK);
        EXPECT_EQ(setter.call(inst.c, &vr, 0, true), fmi2OK);
        EXPECT_THAT(callTextsSince(mark), IsEmpty());
        EXPECT_FALSE(inst.dirty());
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
        const std::string trace = std::string(setter.name) + ": nvr = 0";
        EXPECT_THAT(inst.lines(), ElementsAre(traceLine(trace), traceLine(trace)));

        // With call traces on, a refused call traces its count before the error.
        inst.clearLog();
        EXPECT_EQ(setter.call(inst.c, &vr, 1, true), fmi2Error);
        EXPECT_THAT(inst.lines(),
                    ElementsAre(traceLine(std::string(setter.name) + ": nvr = 1"), illegalReferenceLine(setter.name, 0)));
    }
}

TEST(SetReal, OnAThreadTheVmDoesNotKnowEveryJavaCallComesFromOneAttachmentThatEndsWithTheCall) {
    const fmi2ValueReference vr[] = {4, 5, 6};
    const fmi2Real value[] = {1.0, 2.0, 3.0};
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    const size_t mark = callMark();
    fmi2Status status = fmi2Error;
    const ThreadRun thread = runOnUnknownThread([&] { status = fmi2SetReal(inst.c, vr, 3, value); });
    EXPECT_EQ(status, fmi2OK);
    EXPECT_TRUE(thread.unknownBefore);
    EXPECT_TRUE(thread.detachedAfter);
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NE(calls[0].threadName, "main");
    for (const simScript::JavaCall& call : calls) {
        EXPECT_EQ(call.threadId, calls[0].threadId) << simScript::describe(call) << " came from another attachment";
    }
    EXPECT_EQ(inst.reals(7), (std::vector<double>{0, 0, 0, 0, 1, 2, 3}));

    // A refused call on such a thread is detached again too.
    const ThreadRun refused = runOnUnknownThread([&] { status = fmi2SetReal(inst.c, nullptr, 1, nullptr); });
    EXPECT_EQ(status, fmi2Error);
    EXPECT_TRUE(refused.detachedAfter);
}

TEST(SetReal, OnAThreadTheHostAttachedTheThreadStaysAttachedAndNoLocalReferenceIsLeft) {
    // Many values in one call: a Java string kept per value would overflow the
    // thread's local frame and the VM would report it.
    constexpr size_t count = 300;
    std::vector<fmi2ValueReference> vr(count);
    std::vector<fmi2Real> value(count);
    for (size_t i = 0; i < count; ++i) {
        vr[i] = static_cast<fmi2ValueReference>(i);
        value[i] = 0.5 * static_cast<double>(i);
    }
    RunHost run;
    Instance inst = run.instance(runFixture::Model{static_cast<int>(count), 2, 3});
    ASSERT_TRUE(inst.ok());
    const size_t mark = callMark();
    const size_t vmMark = vmOutput::mark();
    fmi2Status status = fmi2Error;
    const AttachedThreadRun thread = runOnHostAttachedThread([&] {
        for (int round = 0; round < 3; ++round) status = fmi2SetReal(inst.c, vr.data(), count, value.data());
    });
    EXPECT_EQ(status, fmi2OK);
    EXPECT_TRUE(thread.attachedAfter);
    EXPECT_THAT(vmOutput::jniWarningsSince(vmMark), IsEmpty());
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    ASSERT_EQ(calls.size(), 3 * (count + 1));
    for (const simScript::JavaCall& call : calls) ASSERT_EQ(call.threadName, "host-attached");
    EXPECT_EQ(inst.reals(count), value);
}

// ---- a simulation class without one of the methods -------------------------

TEST(WithoutSetReal, ValuesAreStoredInRealsOnlyAndTheCallSucceeds) {
    const fmi2ValueReference vr[] = {4, 5};
    const fmi2Real value[] = {7.0, 8.0};
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetReal(inst.c, vr, 2, value), fmi2OK);
    EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));
    EXPECT_EQ(inst.real(4), 7.0);
    EXPECT_EQ(inst.real(5), 8.0);
    EXPECT_TRUE(inst.dirty());
    EXPECT_EQ(inst.state(), StateInstantiated);
    EXPECT_THAT(inst.lines(), IsEmpty());

    const ThreadRun thread = runOnUnknownThread([&] { EXPECT_EQ(fmi2SetReal(inst.c, vr, 2, value), fmi2OK); });
    EXPECT_TRUE(thread.detachedAfter);
}

TEST(WithoutGetProp, SetRealReadsTheCountAsZeroAndRefusesTheFirstReference) {
    // The instance has no reals either: the count at instantiation is 0 too.
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    EXPECT_EQ(fmi2SetReal(inst.c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_THAT(inst.lines(), IsEmpty());
    const fmi2ValueReference vr[] = {0, 1};
    const fmi2Real value[] = {1.0, 2.0};
    const size_t mark = callMark();
    EXPECT_EQ(fmi2SetReal(inst.c, vr, 2, value), fmi2Error);
    EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2SetReal", 0)));
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
    EXPECT_THAT(callTextsSince(mark), IsEmpty());
}
