// The getters and the output cache: fmi2GetReal answers from reals (output
// block, output copy block, input block), refreshing the cache first when
// values are dirty and fetching from getData only in initialization mode;
// fmi2GetInteger, fmi2GetBoolean and fmi2GetString refresh alike and then
// refuse every reference. Nothing outside reals is read or written, whatever
// counts or arrays the Java side answers.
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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using runFixture::callMark;
using runFixture::callTextsSince;
using runFixture::illegalReferenceLine;
using runFixture::Instance;
using runFixture::javaCallsSince;
using runFixture::traceLine;

namespace {

// Stands in value[] for what no getter may write.
constexpr double untouched = -99.0;

// The texts under which the scripted Java side records a call. Tests compare them whole and in
// order, so the instance name and property name in them must match what the getters really ask.
const std::string countQuery = "getProp(\"inst\", \"number_of_reals\")";
const std::string outputsQuery = "getProp(\"inst\", \"number_of_outputs\")";
// Expected solely when a dirty cache is read in initialization mode and the simulation class has
// getData; its absence from a recorded list is how tests prove that a read came from the cache.
const std::string fetch = "getData(\"inst\")";

// Fills value[] with the untouched mark before the call, so the returned vector shows which
// elements the getter wrote and which it left alone. With an empty vr the data() pointers may be
// null, so that use also relies on fmi2GetReal accepting NULL arrays for a count of 0.
std::vector<double> getReals(Instance& inst, const std::vector<fmi2ValueReference>& vr,
                             fmi2Status expected = fmi2OK) {
    std::vector<double> value(vr.size(), untouched);
    EXPECT_EQ(fmi2GetReal(inst.c, vr.data(), vr.size(), value.data()), expected);
    return value;
}

// Gives 0 to n-1 in order, so that element i of the vector getReals returns is the value of
// reference i and can be compared directly with a picture of reals.
std::vector<fmi2ValueReference> firstReferences(fmi2ValueReference n) {
    std::vector<fmi2ValueReference> vr;
    for (fmi2ValueReference i = 0; i < n; ++i) vr.push_back(i);
    return vr;
}

// Besides storing the value, a successful fmi2SetReal marks the cache dirty. Many tests call this
// just for that effect, to make the next getter refresh.
void setReal(Instance& inst, fmi2ValueReference vr, fmi2Real value) {
    EXPECT_EQ(fmi2SetReal(inst.c, &vr, 1, &value), fmi2OK);
}

// All four getters through one signature; value[] is given or NULL.
struct Getter {
    const char* name;
    // When valueGiven is true the wrapper passes its own array of two elements, so n must not
    // exceed 2. The values are dropped when the lambda returns; tests that look at written values
    // call the getters directly.
    std::function<fmi2Status(fmi2Component, const fmi2ValueReference*, size_t, bool valueGiven)> call;
};

// Wraps the getters so that rules common to them run through one loop. Tests that treat
// fmi2GetReal differently pick it out by its name string, so the names must stay exactly as the
// log lines spell them.
std::vector<Getter> allGetters() {
    return {
        {"fmi2GetReal",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             fmi2Real v[2] = {untouched, untouched};
             return fmi2GetReal(c, vr, n, given ? v : nullptr);
         }},
        {"fmi2GetInteger",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             fmi2Integer v[2] = {-99, -99};
             return fmi2GetInteger(c, vr, n, given ? v : nullptr);
         }},
        {"fmi2GetBoolean",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             fmi2Boolean v[2] = {-99, -99};
             return fmi2GetBoolean(c, vr, n, given ? v : nullptr);
         }},
        {"fmi2GetString",
         [](fmi2Component c, const fmi2ValueReference* vr, size_t n, bool given) {
             fmi2String v[2] = {"untouched", "untouched"};
             return fmi2GetString(c, vr, n, given ? v : nullptr);
         }},
    };
}

} // namespace

// Compares two ways of filling the cache: a fetch by the getter itself in initialization mode, and
// a fetch by the step, after which the getter has just the copy left to make.
TEST(GetReal, OutputBlocksAnswerTheLastFetchAndTheReadingCallFillsTheCopy) {
    // Outputs at 0..1, their copy at 2..3: both answer what getData gave.
    {
        SCOPED_TRACE("initialization mode");
        simScript::setData(std::vector<double>{1.5, 2.5});
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        // Taken after entering initialization mode, so the calls made by instantiation and by the
        // mode change do not count against the read.
        const size_t mark = callMark();
        EXPECT_EQ(getReals(inst, {0, 1, 2, 3}), (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
        // The order follows the work: fetch the outputs, ask how many there are to copy them, then
        // ask the count of reals to check the references.
        EXPECT_THAT(callTextsSince(mark), ElementsAre(fetch, outputsQuery, countQuery));
    }
    {
        SCOPED_TRACE("after a step");
        simScript::queueData(std::vector<double>{0.5, 0.75}); // fetched at the end of initialization
        simScript::setData(std::vector<double>{1.5, 2.5});    // fetched by the step
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.leaveInitializationMode();
        ASSERT_EQ(fmi2DoStep(inst.c, 0.0, 0.1, fmi2True), fmi2OK);
        // Elements 2 and 3 still hold 0.5 and 0.75 from the fetch that ended initialization, while
        // 0 and 1 already have the step's 1.5 and 2.5. The read below turns the copy into 1.5 and
        // 2.5 as well.
        EXPECT_EQ(inst.reals(4), (std::vector<double>{1.5, 2.5, 0.5, 0.75})) << "the step fills the output block only";
        const size_t mark = callMark();
        EXPECT_EQ(getReals(inst, {0, 1, 2, 3}), (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
        EXPECT_THAT(callTextsSince(mark), ElementsAre(outputsQuery, countQuery)) << "no fetch outside initialization";
        EXPECT_FALSE(inst.dirty());
    }
}

// References 4 to 6 are the input block. Setting 5 makes the cache dirty, so the read still asks
// the output count and renews the copy, but outside initialization mode it does not call getData.
TEST(GetReal, AnInputReadsBackWhatSetRealStoredWithoutAskingJava) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.leaveInitializationMode();
    setReal(inst, 5, 7.0);
    const size_t mark = callMark();
    // The references are out of order on purpose: value[i] belongs to vr[i], so 7.0 comes first
    // although it is stored at index 5.
    EXPECT_EQ(getReals(inst, {5, 4, 6}), (std::vector<double>{7.0, 0.0, 0.0}));
    EXPECT_THAT(callTextsSince(mark), ElementsAre(outputsQuery, countQuery));
    EXPECT_THAT(inst.lines(), IsEmpty());
}

TEST(GetReal, InInitializationModeOnlyTheFirstReadAfterAChangeFetches) {
    // Queued answers are used up before the standing one from setData, so a second fetch shows
    // itself by 3.5 in place of 1.5.
    simScript::queueData(std::vector<double>{1.5, 2.5});
    simScript::setData(std::vector<double>{3.5, 4.5});
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    size_t mark = callMark();
    EXPECT_EQ(getReals(inst, {0, 2}), (std::vector<double>{1.5, 1.5}));
    EXPECT_THAT(callTextsSince(mark), ElementsAre(fetch, outputsQuery, countQuery));
    EXPECT_FALSE(inst.dirty());

    mark = callMark();
    EXPECT_EQ(getReals(inst, {0, 2}), (std::vector<double>{1.5, 1.5}));
    // With a clean cache both the fetch and the output count are left out. The count of reals
    // remains, because it is asked for checking references and is no part of the refresh.
    EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));

    // Any accepted set is enough to make the cache dirty, even of an input that getData does not
    // overwrite here.
    setReal(inst, 4, 1.0);
    EXPECT_TRUE(inst.dirty());
    mark = callMark();
    // The second answer has two values, so it replaces elements 0 and 1 and, through the copy, 2
    // and 3. The input at 4 lies beyond it and keeps 1.0.
    EXPECT_EQ(getReals(inst, {0, 2, 4}), (std::vector<double>{3.5, 3.5, 1.0}));
    EXPECT_THAT(callTextsSince(mark), ElementsAre(fetch, outputsQuery, countQuery));
    EXPECT_FALSE(inst.dirty());
}

TEST(Getters, NoValuesMeansNoRefreshAndForRealsOnlyTheCountQuery) {
    // Far above the seven reals, so a getter that looked at vr[0] despite a count of 0 would fail
    // with an illegal reference.
    const fmi2ValueReference vr[] = {100};
    for (const Getter& getter : allGetters()) {
        for (const bool arraysGiven : {false, true}) {
            SCOPED_TRACE(std::string(getter.name) + (arraysGiven ? " with arrays" : " with NULL arrays"));
            RunHost run;
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            inst.enterInitializationMode();
            const size_t mark = callMark();
            EXPECT_EQ(getter.call(inst.c, arraysGiven ? vr : nullptr, 0, arraysGiven), fmi2OK);
            if (std::string(getter.name) == "fmi2GetReal") {
                EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));
            } else {
                EXPECT_THAT(callTextsSince(mark), IsEmpty());
            }
            // The cache stays dirty, so the refresh is put off to the next call that really asks
            // for a value, not lost.
            EXPECT_TRUE(inst.dirty());
            EXPECT_EQ(runFixture::stateName(inst.state()), "StateInitializationMode");
            EXPECT_THAT(inst.lines(), IsEmpty());
        }
    }
}

// With {1, 9, 2}, reference 1 is written as 2.5, 9 is refused as not below 7, and 2 is not tried
// although it is legal. The host therefore gets a partly filled value[] together with fmi2Error.
TEST(GetReal, AListStopsAtTheFirstIllegalReferenceWithTheEarlierValuesWritten) {
    simScript::setData(std::vector<double>{1.5, 2.5});
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    inst.logAll(true);
    // Drops the lines logged so far, so the comparison below starts with the read itself.
    inst.clearLog();
    EXPECT_EQ(getReals(inst, {1, 9, 2}, fmi2Error), (std::vector<double>{2.5, untouched, untouched}));
    EXPECT_THAT(inst.lines(), ElementsAre(traceLine("fmi2GetReal: #r1# = 2.5"), illegalReferenceLine("fmi2GetReal", 9)));
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
    EXPECT_FALSE(inst.dirty()) << "the refresh made before the failure stays made";
    // The failure rolls nothing back: the fetched outputs and their copy remain in reals although
    // the instance is now in the error state.
    EXPECT_EQ(inst.reals(4), (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
}

TEST(GetReal, AReferenceNotBelowTheCountIsRefusedAndNeverRead) {
    // 7 is the first reference past the end. The last two are negative when taken as signed 32-bit
    // numbers, 4294967295 as -1, so a signed comparison with 7 would let them through and read in
    // front of the array.
    for (const fmi2ValueReference vr : {7u, 8u, 1000u, 0x7FFFFFFFu, 0x80000000u, 4294967295u}) {
        SCOPED_TRACE("reference " + std::to_string(vr));
        // Declared outside the inner block so that it outlives the instance that allocates from
        // it. The check after the block then also covers what happens while the instance is
        // released.
        GuardedAllocator memory;
        {
            RunHost run;
            run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            inst.enterInitializationMode();
            // Reference 6 is the last legal one and nothing has set it, so it reads 0.0. Pairing
            // it with the bad reference shows that the limit sits exactly between 6 and 7.
            EXPECT_EQ(getReals(inst, {6, vr}, fmi2Error), (std::vector<double>{0.0, untouched}));
            EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2GetReal", vr)));
            EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
        }
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
}

TEST(GetReal, ACountOfZeroOrLessRefusesEveryReferenceAndWritesNothing) {
    // A count of 0 is also what a failed getProp gives: answering fmi2OK would
    // leave the host reading its own buffer as values.
    const std::vector<simScript::JavaText> counts = {std::string("0"),   std::string(""),   std::string("abc"),
                                                     std::nullopt,       std::string("-3"), std::string("-99999999999"),
                                                     std::string(" -1")};
    // Empty text, text without a number and null count as 0, and negative numbers refuse alike.
    // Taken as unsigned, -3 would become 4294967293 and let references 0 and 100 pass.
    for (const simScript::JavaText& count : counts) {
        SCOPED_TRACE("number_of_reals " + (count ? "\"" + *count + "\"" : std::string("null")));
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.leaveInitializationMode();
        // Changed after instantiation, so reals keeps its seven elements and the refusal comes
        // from the count alone.
        simScript::setProp("number_of_reals", count);
        const size_t mark = callMark();
        EXPECT_EQ(getReals(inst, {0, 100, 4294967295u}, fmi2Error), (std::vector<double>(3, untouched)));
        // Nothing was set since initialization ended, so the cache is clean and no output count is
        // asked.
        EXPECT_THAT(callTextsSince(mark), ElementsAre(countQuery));
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
        // There is one line for three references, since the list stops at the first, reference 0.
        EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2GetReal", 0)));
    }
}

// The counterpart of the test above: the same count of 0 is no error when no reference has to be
// checked against it, and the instance stays usable.
TEST(GetReal, ACountOfZeroWithNoReferencesAsksNothingOfTheHost) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.leaveInitializationMode();
    simScript::setProp("number_of_reals", std::string("0"));
    EXPECT_EQ(getReals(inst, {}), std::vector<double>{});
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateStepComplete");
    EXPECT_THAT(inst.lines(), IsEmpty());
}

TEST(GetReal, TheCountIsAskedAtEveryCallAndAReferenceBeyondTheArrayIsRefused) {
    // Instantiated with seven reals; then the Java side answers another count.
    struct Row {
        const char* count;
        fmi2ValueReference vr;
        bool accepted;
    };
    // A reference must be below both the answered count and the array's seven elements. " 6x"
    // reads as 6, so 6 is refused although the array has it; "20" raises the count, yet 7 and 19
    // stay refused. The last count does not fit in 32 bits and behaves as a very large one,
    // leaving the array as the limit.
    const std::vector<Row> rows = {
        {" 6x", 5, true},          {" 6x", 6, false},          {"20", 6, true},
        {"20", 7, false},          {"20", 19, false},          {"99999999999", 6, true},
        {"99999999999", 7, false}, {"99999999999", 4294967295u, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("number_of_reals \"") + row.count + "\", reference " + std::to_string(row.vr));
        GuardedAllocator memory;
        {
            RunHost run;
            run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            // The rows above assume seven elements. Without this check a change of the fixture's
            // model would make them test something else unnoticed.
            ASSERT_EQ(memory.bytesOf(inst.record().reals), 7 * sizeof(fmi2Real));
            inst.leaveInitializationMode();
            // Two different values, so an accepted row shows not just that a read succeeded but
            // that it came from the right element.
            setReal(inst, 5, 5.25);
            setReal(inst, 6, 6.25);
            simScript::setProp("number_of_reals", std::string(row.count));
            if (row.accepted) {
                EXPECT_EQ(getReals(inst, {row.vr}), (std::vector<double>{row.vr == 5 ? 5.25 : 6.25}));
                EXPECT_THAT(inst.lines(), IsEmpty());
            } else {
                EXPECT_EQ(getReals(inst, {row.vr}, fmi2Error), (std::vector<double>{untouched}));
                EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2GetReal", row.vr)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
            }
        }
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
}

// The length of getData's answer is the Java side's choice, so the write into reals has to be
// bounded by the allocated size. 10000 values against seven elements would overrun the array by
// far.
TEST(GetReal, AGetDataArrayFarLongerThanRealsIsCutAtTheArraysEnd) {
    std::vector<double> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i) + 0.5;
    simScript::setData(data);
    GuardedAllocator memory;
    {
        RunHost run;
        run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        ASSERT_EQ(memory.bytesOf(inst.record().reals), 7 * sizeof(fmi2Real));
        inst.enterInitializationMode();
        // Element i goes to reals[i] as far as the array reaches; the refresh
        // then copies the output block over 2..3.
        EXPECT_EQ(getReals(inst, firstReferences(7)), (std::vector<double>{0.5, 1.5, 0.5, 1.5, 4.5, 5.5, 6.5}));
        EXPECT_THAT(memory.damage(), IsEmpty());
        // Leaving initialization mode and stepping fetch on paths of their own, apart from the
        // getter's refresh, so the same oversized answer goes through those too.
        EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
        EXPECT_EQ(fmi2DoStep(inst.c, 0.0, 0.1, fmi2True), fmi2OK);
        EXPECT_EQ(getReals(inst, firstReferences(7)), (std::vector<double>{0.5, 1.5, 0.5, 1.5, 4.5, 5.5, 6.5}));
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
    EXPECT_THAT(memory.damage(), IsEmpty());
    // By now the instance and its host are gone, so any block still alive would be one that was
    // not released.
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

TEST(GetReal, SurplusFetchedValuesGoOnIntoTheLaterBlocksUntilTheNextRefresh) {
    simScript::queueData(std::vector<double>{1, 2, 3, 4, 5});
    simScript::setData(std::vector<double>{8, 9});
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    // The five values first fill elements 0 to 4. The copy then puts 1 and 2 over the 3 and 4 at
    // indexes 2 and 3, while the 5 stays in the first input.
    EXPECT_EQ(getReals(inst, firstReferences(7)), (std::vector<double>{1, 2, 1, 2, 5, 0, 0}));
    setReal(inst, 6, 7.0);
    // The shorter answer {8, 9} rewrites the outputs and, through the copy, elements 2 and 3.
    // Nothing clears the 5 left at index 4 by the earlier fetch, and the 7 just set at index 6 is
    // kept.
    EXPECT_EQ(getReals(inst, firstReferences(7)), (std::vector<double>{8, 9, 8, 9, 5, 0, 7}));
}

TEST(GetReal, AnOutputCountBeyondTheArrayCopiesOnlyWhatFitsInside) {
    struct Row {
        const char* outputs;
        std::vector<double> reals;
    };
    // The copy starts at index n for n outputs. With 3, elements 3 to 5 get 10, 20, 30 and 70
    // stays; with 4, three of the four values fit; with 5, two. From 7 on the copy would start
    // past the end, so nothing moves, and 0 or less copies nothing. Doubling 2147483647 would
    // overflow 32 bits, so the bounds must not rest on such a sum.
    const std::vector<Row> rows = {
        {"3", {10, 20, 30, 10, 20, 30, 70}},          {"4", {10, 20, 30, 40, 10, 20, 30}},
        {"5", {10, 20, 30, 40, 50, 10, 20}},          {"7", {10, 20, 30, 40, 50, 60, 70}},
        {"8", {10, 20, 30, 40, 50, 60, 70}},          {"99999999999", {10, 20, 30, 40, 50, 60, 70}},
        {"2147483647", {10, 20, 30, 40, 50, 60, 70}}, {"-3", {10, 20, 30, 40, 50, 60, 70}},
        {"0", {10, 20, 30, 40, 50, 60, 70}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("number_of_outputs \"") + row.outputs + "\"");
        simScript::setData(std::vector<double>{10, 20, 30, 40, 50, 60, 70});
        GuardedAllocator memory;
        {
            RunHost run;
            run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            inst.enterInitializationMode();
            // Set after instantiation, so that the count can disagree with the array, whose size
            // is already fixed at seven.
            simScript::setProp("number_of_outputs", std::string(row.outputs));
            EXPECT_EQ(getReals(inst, firstReferences(7)), row.reals);
        }
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
}

// Null and an empty array both mean no new values, not a failure: the refresh goes on with the
// copy, clears the dirty flag and logs nothing.
TEST(GetReal, ANullOrEmptyGetDataAnswerKeepsTheCache) {
    for (const std::optional<std::vector<double>>& answer :
         {std::optional<std::vector<double>>(), std::optional<std::vector<double>>(std::vector<double>{})}) {
        SCOPED_TRACE(answer ? "empty array" : "null");
        simScript::queueData(std::vector<double>{1.5, 2.5});
        // The standing answer takes effect for the second read; the queued one has to fill the
        // cache first, or there would be nothing to keep.
        simScript::setData(answer);
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        EXPECT_EQ(getReals(inst, {0, 1}), (std::vector<double>{1.5, 2.5}));
        // Index 2 belongs to the output copy. That 9.0 is gone afterwards, replaced by 1.5, proves
        // that the copy was made although the fetch brought nothing.
        setReal(inst, 2, 9.0);
        const size_t mark = callMark();
        EXPECT_EQ(getReals(inst, firstReferences(4)), (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
        EXPECT_THAT(callTextsSince(mark), ElementsAre(fetch, outputsQuery, countQuery));
        EXPECT_FALSE(inst.dirty());
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(GetReal, AJavaExceptionInGetDataFailsTheCallWithTheJavaSidesReason) {
    struct Row {
        simScript::JavaText reason;
        const char* line;
    };
    // A reason given by getLasterror() is logged after the function's name. When it is empty, a
    // fixed text naming the Java method takes its place, so the host still learns which call
    // failed.
    const std::vector<Row> rows = {
        {std::string("getData of instance 'inst': the model failed"),
         "fmi2Error logError 'inst': fmi2GetReal: getData of instance 'inst': the model failed"},
        {std::string(""), "fmi2Error logError 'inst': fmi2GetReal: the Java method getData threw an exception."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        simScript::setData(std::vector<double>{1.5, 2.5});
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        EXPECT_EQ(getReals(inst, {0, 1}), (std::vector<double>{1.5, 2.5}));
        // Makes the cache dirty again; without this the read below would answer from the cache and
        // not reach the throwing getData.
        setReal(inst, 4, 4.0);
        simScript::setData(std::vector<double>{8.5, 9.5});
        simScript::throwFrom("getData", "no data today");
        simScript::setLastError(row.reason);
        // Throws away error output gathered before the failing read, so the text found later must
        // come from it.
        simScript::takeErr();
        const size_t mark = callMark();
        // Not even the older cached values are handed out, nor the input just set at 4: the failed
        // refresh ends the call before the first reference is looked at.
        EXPECT_EQ(getReals(inst, {0, 1, 2, 3, 4}, fmi2Error), (std::vector<double>(5, untouched)));
        // The output count is missing because no copy is made after a failed fetch. The reason is
        // asked for right after the exception.
        EXPECT_THAT(callTextsSince(mark), ElementsAre(fetch, "getLasterror()"));
        EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: no data today"));
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
        EXPECT_THAT(inst.lines(), ElementsAre(row.line));
        // Clears the scripted exception and reason, since the next row begins with a read that has
        // to succeed.
        simScript::reset();
    }
}

TEST(GetReal, OutsideInitializationModeGettersAnswerFromTheCacheAndNeverFetch) {
    struct Row {
        const char* name;
        fmi2Type type;
        // Brings the instance from the end of initialization to the state under test. It is empty
        // where leaving initialization mode already leads there.
        std::function<void(Instance&)> reach;
        const char* state;
    };
    const std::vector<Row> rows = {
        {"event mode", fmi2ModelExchange, [](Instance&) {}, "StateEventMode"},
        {"continuous-time mode", fmi2ModelExchange,
         [](Instance& i) { EXPECT_EQ(fmi2EnterContinuousTimeMode(i.c), fmi2OK); }, "StateContinuousTimeMode"},
        {"step complete", fmi2CoSimulation, [](Instance&) {}, "StateStepComplete"},
        {"terminated", fmi2CoSimulation, [](Instance& i) { EXPECT_EQ(fmi2Terminate(i.c), fmi2OK); },
         "StateTerminated"},
        {"error", fmi2CoSimulation,
         [](Instance& i) {
             // An integer reference is refused in any case, which makes this a short way into the
             // error state. The call refreshes the cache on its way, so in this row the cache is
             // already clean when the reals are read.
             const fmi2ValueReference vr = 0;
             fmi2Integer v = 0;
             EXPECT_EQ(fmi2GetInteger(i.c, &vr, 1, &v), fmi2Error);
             // Removes the refusal's own line, as the check at the end expects an empty log.
             i.clearLog();
         },
         "StateError"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        simScript::queueData(std::vector<double>{1.5, 2.5}); // fetched at the end of initialization
        simScript::setData(std::vector<double>{8.5, 9.5});
        RunHost run;
        Instance inst = run.instance(runFixture::Model(), InstantiateArgs().type(row.type));
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        // Overwritten by the fetch that ends initialization, so reference 0 must read 1.5 and not
        // 0.25 below.
        setReal(inst, 0, 0.25); // the output block changed by the host
        inst.leaveInitializationMode();
        // Has to come before reach, because the terminated and error states at the end of some
        // rows do not take a set.
        setReal(inst, 5, 5.0); // dirty again, where setters are accepted
        row.reach(inst);
        ASSERT_EQ(runFixture::stateName(inst.state()), row.state);
        const size_t mark = callMark();
        EXPECT_EQ(getReals(inst, {0, 1, 2, 3, 5}), (std::vector<double>{1.5, 2.5, 1.5, 2.5, 5.0}));
        // The full list of calls is not compared because it depends on the row: where the cache is
        // already clean, the output count is not asked either.
        for (const std::string& call : callTextsSince(mark)) EXPECT_NE(call, fetch);
        // Reading is allowed in these states and leaves them as they are. Even in the error state
        // the values are answered with fmi2OK, and the instance stays in error.
        EXPECT_EQ(runFixture::stateName(inst.state()), row.state);
        EXPECT_THAT(inst.lines(), IsEmpty());
    }
}

TEST(Getters, IntegerBooleanAndStringGettersRefreshTheCacheThenRefuseTheFirstReference) {
    struct Phase {
        const char* name;
        bool initializationMode;
        // The count of reals is in neither list: these getters refuse their first reference
        // without comparing it with anything.
        std::vector<std::string> calls;
    };
    for (const Phase& phase : {Phase{"initialization mode", true, {fetch, outputsQuery}},
                               Phase{"step complete", false, {outputsQuery}}}) {
        for (const Getter& getter : allGetters()) {
            if (std::string(getter.name) == "fmi2GetReal") continue;
            // 0 and 3 would be legal for fmi2GetReal; they are refused here just like the largest
            // possible reference.
            for (const fmi2ValueReference vr : {0u, 3u, 4294967295u}) {
                SCOPED_TRACE(std::string(getter.name) + " in " + phase.name + ", reference " + std::to_string(vr));
                simScript::setData(std::vector<double>{1.5, 2.5});
                RunHost run;
                Instance inst = run.instance();
                ASSERT_TRUE(inst.ok());
                if (phase.initializationMode) {
                    inst.enterInitializationMode();
                } else {
                    inst.leaveInitializationMode();
                    setReal(inst, 0, 0.75); // dirty, and the output block changed
                }
                ASSERT_TRUE(inst.dirty());
                // Two references, but one expected log line that names the first: the second is
                // not reached.
                const fmi2ValueReference refs[] = {vr, 0};
                const size_t mark = callMark();
                EXPECT_EQ(getter.call(inst.c, refs, 2, true), fmi2Error);
                EXPECT_THAT(callTextsSince(mark), ElementsAreArray(phase.calls));
                EXPECT_FALSE(inst.dirty());
                // In initialization mode the fetch gives 1.5. In the other phase nothing is
                // fetched, so the 0.75 set by the host stays and is copied to index 2, while 2.5
                // is left from the fetch that ended initialization.
                const double output = phase.initializationMode ? 1.5 : 0.75;
                EXPECT_EQ(inst.reals(4), (std::vector<double>{output, 2.5, output, 2.5})) << "the refresh ran";
                EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine(getter.name, vr)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
            }
        }
    }
}

TEST(Getters, TypedValueArraysOfTheRefusingGettersAreNotWritten) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    const fmi2ValueReference vr = 0;
    fmi2Integer integer = -7;
    EXPECT_EQ(fmi2GetInteger(inst.c, &vr, 1, &integer), fmi2Error);
    EXPECT_EQ(integer, -7);
    // Neither fmi2True nor fmi2False, so a write of either value would be noticed.
    fmi2Boolean boolean = 5;
    EXPECT_EQ(fmi2GetBoolean(inst.c, &vr, 1, &boolean), fmi2Error);
    EXPECT_EQ(boolean, 5);
    const char* const marker = "marker";
    fmi2String text = marker;
    EXPECT_EQ(fmi2GetString(inst.c, &vr, 1, &text), fmi2Error);
    // Both sides are const char*, so this compares the pointers: the getter must not have replaced
    // the string, not even by one with equal text.
    EXPECT_EQ(text, marker);
}

TEST(Getters, NullArraysAreRefusedBeforeAnyRefreshNamingTheFirstOneMissing) {
    const fmi2ValueReference vr[] = {0, 1};
    struct Row {
        bool vrGiven;
        bool valueGiven;
        const char* named;
    };
    for (const Getter& getter : allGetters()) {
        // When both arrays are missing the message names vr[], which fixes the order of the
        // checks. A count of 2 is needed, since with 0 the same NULL arrays are accepted.
        for (const Row& row : {Row{false, false, "vr[]"}, Row{false, true, "vr[]"}, Row{true, false, "value[]"}}) {
            SCOPED_TRACE(std::string(getter.name) + " with " + (row.vrGiven ? "vr" : "no vr") + " and " +
                         (row.valueGiven ? "values" : "no values"));
            RunHost run;
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            inst.enterInitializationMode();
            const size_t mark = callMark();
            EXPECT_EQ(getter.call(inst.c, row.vrGiven ? vr : nullptr, 2, row.valueGiven), fmi2Error);
            EXPECT_THAT(inst.lines(), ElementsAre(runFixture::nullArgumentLine(getter.name, row.named)));
            EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
            // Not even the count of reals is asked, so the arrays are checked ahead of any call to
            // Java; the cache stays dirty for the same reason.
            EXPECT_THAT(callTextsSince(mark), IsEmpty());
            EXPECT_TRUE(inst.dirty());
        }
    }
}

TEST(Getters, EachGetterIsRefusedOutsideItsStatesAsAnIllegalCallSequence) {
    // A set bit marks a state in which getters are accepted. One mask serves the four getters, so
    // allowing a state for just one of them would need a mask for each.
    constexpr StateMask allowed = 0x7BC;
    for (const Getter& getter : allGetters()) {
        for (const runFixture::NamedState& s : runFixture::allStates()) {
            SCOPED_TRACE(std::string(getter.name) + " in " + s.name);
            RunHost run;
            Instance inst = run.instance();
            ASSERT_TRUE(inst.ok());
            // Puts the instance straight into the state, which avoids a separate path of calls for
            // each one.
            inst.forceState(s.bit);
            const size_t mark = callMark();
            // No references and NULL arrays make an accepted call end in fmi2OK without a refresh,
            // so the result depends on the state alone.
            const fmi2Status status = getter.call(inst.c, nullptr, 0, false);
            if (allowed & s.bit) {
                // The Java calls are not compared in this branch, because fmi2GetReal asks its
                // count even for no references while the others ask nothing.
                EXPECT_EQ(status, fmi2OK);
                EXPECT_EQ(runFixture::stateName(inst.state()), s.name);
                EXPECT_THAT(inst.lines(), IsEmpty());
            } else {
                EXPECT_EQ(status, fmi2Error);
                EXPECT_THAT(inst.lines(), ElementsAre(runFixture::illegalCallLine(getter.name)));
                EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
                EXPECT_THAT(callTextsSince(mark), IsEmpty());
            }
        }
    }
}

TEST(Getters, ANullComponentIsRefusedWithNothingLoggedAndNoJavaCall) {
    // A host without an instance: its logger is here just to show that it stays silent.
    FmuHost host;
    const fmi2ValueReference vr[] = {0, 1};
    const size_t mark = callMark();
    for (const Getter& getter : allGetters()) {
        SCOPED_TRACE(getter.name);
        EXPECT_EQ(getter.call(nullptr, vr, 2, true), fmi2Error);
        // With an instance this same call would be fmi2OK, so the component has to be checked
        // before the count of references.
        EXPECT_EQ(getter.call(nullptr, nullptr, 0, false), fmi2Error);
    }
    EXPECT_THAT(host.logger.lines(), IsEmpty());
    EXPECT_THAT(callTextsSince(mark), IsEmpty());
}

TEST(GetReal, EveryValueReadIsTracedWhenCallTracesAreOn) {
    struct Row {
        std::vector<const char*> categories;
        bool traced;
    };
    const std::vector<Row> rows = {{{"logFmiCall"}, true}, {{"logAll"}, true}, {{"logError"}, false}, {{}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.categories.empty() ? std::string("no category") : std::string(row.categories[0]));
        simScript::setData(std::vector<double>{1.0 / 3.0, 2.5});
        RunHost run;
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        inst.enterInitializationMode();
        setReal(inst, 4, 1e-300);
        // The row without categories skips the call altogether and so covers the logging an
        // instance starts with.
        if (!row.categories.empty()) {
            ASSERT_EQ(fmi2SetDebugLogging(inst.c, fmi2True, row.categories.size(), row.categories.data()), fmi2OK);
        }
        inst.clearLog();
        // Exact comparison is right here: the values are stored and copied as doubles, with no
        // arithmetic or text in between. Reference 2 answers one third through the copy.
        EXPECT_EQ(getReals(inst, {3, 2, 4}), (std::vector<double>{2.5, 1.0 / 3.0, 1e-300}));
        if (!row.traced) {
            EXPECT_THAT(inst.lines(), IsEmpty());
            continue;
        }
        // One line for each value, in the order asked. Sixteen significant digits show one third
        // as 0.3333333333333333, while 2.5 is printed without trailing zeros.
        EXPECT_THAT(inst.lines(), ElementsAre(traceLine("fmi2GetReal: #r3# = 2.5"),
                                              traceLine("fmi2GetReal: #r2# = 0.3333333333333333"),
                                              traceLine("fmi2GetReal: #r4# = 1e-300")));
        const std::vector<LogRecord> records = run.host.logger.records();
        ASSERT_FALSE(records.empty());
        // The logger gets the format and its arguments apart. The reference stands between #
        // marks, the FMI 2.0 notation that lets a host put the variable's name there.
        EXPECT_EQ(records[0].format, "fmi2GetReal: #r%u# = %.16g");
        EXPECT_EQ(records[0].environment, run.host.environment());
    }
}

TEST(GetReal, OnAThreadTheVmDoesNotKnowTheRefreshHoldsOneAttachmentAndTheThreadEndsDetached) {
    simScript::setData(std::vector<double>{1.5, 2.5});
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    const size_t mark = callMark();
    std::vector<double> read;
    // The lambda writes into a vector of this test, which is looked at only after
    // runOnUnknownThread has returned.
    const ThreadRun thread = runOnUnknownThread([&] { read = getReals(inst, {0, 1, 2, 3}); });
    EXPECT_TRUE(thread.unknownBefore);
    EXPECT_TRUE(thread.detachedAfter);
    EXPECT_EQ(read, (std::vector<double>{1.5, 2.5, 1.5, 2.5}));
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    // The fetch, the output count and the count of reals. The shared attachment is checked for the
    // first two, which make up the refresh.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "getData");
    EXPECT_EQ(calls[1].method, "getProp");
    EXPECT_NE(calls[0].threadName, "main");
    EXPECT_EQ(calls[1].threadId, calls[0].threadId) << "getData and the output count in one attachment";

    // A refused read on such a thread is detached again too.
    const ThreadRun refused = runOnUnknownThread([&] { getReals(inst, {0, 7}, fmi2Error); });
    EXPECT_TRUE(refused.detachedAfter);
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
}

TEST(GetReal, OnAThreadTheHostAttachedTheThreadStaysAttachedAndNoLocalReferenceIsLeft) {
    simScript::setData(std::vector<double>{1.5, 2.5});
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    const size_t vmMark = vmOutput::mark();
    const size_t mark = callMark();
    const AttachedThreadRun thread = runOnHostAttachedThread([&] {
        // Each read in initialization mode after a change fetches, asks two
        // counts and makes their Java strings: 50 rounds overflow a local
        // frame if any of them is kept.
        for (int round = 0; round < 50; ++round) {
            // Without a set in each round the cache would stay clean after the first read, and the
            // fetch with its Java array would not be repeated.
            setReal(inst, 4, round);
            EXPECT_EQ(getReals(inst, {0, 2, 4}), (std::vector<double>{1.5, 1.5, static_cast<double>(round)}));
        }
    });
    EXPECT_TRUE(thread.attachedAfter);
    EXPECT_THAT(vmOutput::jniWarningsSince(vmMark), IsEmpty());
    const std::vector<simScript::JavaCall> calls = javaCallsSince(mark);
    // Five calls a round: the fetch and two counts of the read, which leaves two for the set. A
    // different total would mean the rounds did not exercise the refresh as planned.
    ASSERT_EQ(calls.size(), 50u * 5u);
    for (const simScript::JavaCall& call : calls) ASSERT_EQ(call.threadName, "host-attached");
}

// ---- a simulation class without one of the methods -------------------------

TEST(WithoutGetData, TheCacheKeepsItsValuesAndTheCopyIsStillMade) {
    RunHost run;
    Instance inst = run.instance();
    ASSERT_TRUE(inst.ok());
    inst.enterInitializationMode();
    const fmi2ValueReference vr[] = {0, 1};
    const fmi2Real value[] = {3.0, 4.0};
    // Writes the output block itself. With no getData to overwrite them, 3.0 and 4.0 must survive
    // the refresh and turn up in the copy at 2 and 3.
    EXPECT_EQ(fmi2SetReal(inst.c, vr, 2, value), fmi2OK);
    const size_t mark = callMark();
    EXPECT_EQ(getReals(inst, firstReferences(4)), (std::vector<double>{3.0, 4.0, 3.0, 4.0}));
    // No fetch is recorded even though the cache is dirty in initialization mode; the rest of the
    // refresh runs as usual and clears the dirty flag.
    EXPECT_THAT(callTextsSince(mark), ElementsAre(outputsQuery, countQuery));
    EXPECT_FALSE(inst.dirty());
    EXPECT_THAT(inst.lines(), IsEmpty());

    // Leaving initialization mode would fetch too, and it likewise succeeds without the method.
    EXPECT_EQ(fmi2ExitInitializationMode(inst.c), fmi2OK);
    EXPECT_EQ(runFixture::stateName(inst.state()), "StateStepComplete");
}

TEST(WithoutGetProp, GetRealReadsTheCountAsZeroRefusesTheReferencesAndReadsNoFetchBeyondAnEmptyArray) {
    // The count at instantiation is 0 too: reals has no element, and the
    // two values getData answers have nowhere to go. A count of 0 refuses
    // every reference.
    simScript::setData(std::vector<double>{1.5, 2.5});
    GuardedAllocator memory;
    {
        RunHost run;
        run.allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release);
        Instance inst = run.instance();
        ASSERT_TRUE(inst.ok());
        // The premise of this test: no bytes for values, so storing even the first fetched one
        // would write outside the block.
        EXPECT_EQ(memory.bytesOf(inst.record().reals), 0u);
        inst.enterInitializationMode();
        const size_t mark = callMark();
        EXPECT_EQ(getReals(inst, {0, 1, 4294967295u}, fmi2Error), (std::vector<double>(3, untouched)));
        // The fetch is the only call recorded, as neither count can be asked without getProp. The
        // getter goes on with a count of 0 and refuses reference 0 first.
        EXPECT_THAT(callTextsSince(mark), ElementsAre(fetch));
        EXPECT_EQ(runFixture::stateName(inst.state()), "StateError");
        EXPECT_THAT(inst.lines(), ElementsAre(illegalReferenceLine("fmi2GetReal", 0)));
        EXPECT_THAT(memory.damage(), IsEmpty());
    }
    EXPECT_THAT(memory.damage(), IsEmpty());
}
