// Texts across the JNI boundary: the host's UTF-8 reaches Java as exactly
// those characters, ill-formed UTF-8 as U+FFFD and never as raw bytes, and
// Java's texts reach the host as standard UTF-8. JNI's own "modified UTF-8"
// differs from standard UTF-8 beyond U+FFFF and for U+0000, which is where
// these tests look; the test host runs the VM with -Xcheck:jni and fails a
// test on any JNI warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmu_host.h"
#include "jni_recorder.h"
#include "sim_script.h"
#include "thread_runner.h"

using ::testing::ElementsAre;

namespace {

// One row of the table: a text as the host passes it and the UTF-16 units Java must receive for
// it.
struct Crossing {
    const char* what;
    std::string bytes;   // the host's text
    std::u16string java; // what Java must hold
};

// gtest finds this by argument-dependent lookup and names the row in its messages instead of
// dumping its contents.
void PrintTo(const Crossing& k, std::ostream* os) { *os << k.what; }

// An ill-formed sequence gives one U+FFFD for each part that cannot continue: C0 80 gives two,
// since C0 starts no valid sequence, the six surrogate bytes give six, but the cut-off F0 9F 98 is
// a valid beginning and gives one. Literals are split, as in "\x9F" "e", because a hex escape
// would otherwise take in the e.
const Crossing hostTexts[] = {
    {"ASCII", "pump", u"pump"},
    {"2-byte characters", "Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
    {"3-byte characters", "\xE2\x82\xAC\xE6\xB0\xB4", u"\u20AC\u6C34"},
    {"a 4-byte character", "pump\xF0\x9F\x98\x80", u"pump\U0001F600"},
    {"all lengths mixed", "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x81z", u"a\u00FC\u20AC\U0001F601z"},
    {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
    {"the overlong NUL of modified UTF-8", "a\xC0\x80z", u"a\uFFFD\uFFFDz"},
    {"an encoded surrogate, as CESU-8 writes", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"a truncated 4-byte sequence", "pump\xF0\x9F\x98", u"pump\uFFFD"},
    {"a byte that never occurs", "\xFF", u"\uFFFD"},
};

std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

std::u16string repeat(const std::u16string& piece, int times) {
    std::u16string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

class HostText : public ::testing::TestWithParam<Crossing> {};

} // namespace

// Follows one text through instantiation and release: Java must see it as name and within the
// location, while the component record keeps the original bytes.
TEST_P(HostText, ReachesJavaAsExactlyItsCharactersAsNameAndResourceLocation) {
    const Crossing& k = GetParam();
    const std::string location = "file:///tmp/" + k.bytes;
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().name(k.bytes.c_str()).resources(location.c_str()));
    ASSERT_NE(c, nullptr) << ::testing::PrintToString(host.logger.lines());
    const std::vector<simScript::JavaCall> calls = simScript::calls();
    // An ASSERT, because the lines below index up to calls[3].
    ASSERT_EQ(calls.size(), 4u);
    ASSERT_EQ(calls[2].method, "doInstantiate");
    EXPECT_EQ(calls[2].args[0].chars, k.java);
    EXPECT_EQ(calls[2].args[1].chars, u"file:///tmp/" + k.java);
    EXPECT_EQ(calls[3].args[0].chars, k.java) << "getProp";
    EXPECT_EQ(calls[3].args[1].chars, u"number_of_reals");
    // The record keeps the host's bytes as they were.
    EXPECT_EQ(std::string(static_cast<ComponentRecord*>(c)->instanceName), k.bytes);
    fmi2FreeInstance(c);
    // Freeing passes the name to Java once more, as the first argument of the last call.
    EXPECT_EQ(simScript::calls().back().args[0].chars, k.java) << "doFreeInstance";
}

INSTANTIATE_TEST_SUITE_P(Table, HostText, ::testing::ValuesIn(hostTexts));

// In UTF-16 the two names are D83D DE00 and D83D DE01 after "pump", so losing the low surrogate,
// or replacing the pair by U+FFFD, would make them equal.
TEST(HostText, NamesThatDifferOnlyBeyondU0000FFFFStayDistinctOnTheJavaSide) {
    FmuHost host;
    fmi2Component a = host.instantiate(InstantiateArgs().name("pump\xF0\x9F\x98\x80"));
    fmi2Component b = host.instantiate(InstantiateArgs().name("pump\xF0\x9F\x98\x81"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<std::u16string> names;
    // Both instances log other calls in between, so only the doInstantiate names are collected, in
    // call order.
    for (const simScript::JavaCall& call : simScript::calls())
        if (call.method == "doInstantiate") names.push_back(call.args[0].chars);
    EXPECT_THAT(names, ElementsAre(u"pump\U0001F600", u"pump\U0001F601"));
    fmi2FreeInstance(b);
    fmi2FreeInstance(a);
}

TEST(HostText, ALongTextConvertsWholeBeyondTheStackBuffer) {
    // 400 characters, 600 UTF-16 units, 1000 bytes.
    const std::string name = repeat("a\xC3\xBC\xF0\x9F\x98\x80", 200) + "\xC0";
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().name(name.c_str()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(simScript::calls()[2].args[0].chars, repeat(u"a\u00FC\U0001F600", 200) + u"\uFFFD");
    fmi2FreeInstance(c);
}

namespace {

struct JavaTextCase {
    const char* what;
    std::u16string java;
    std::string host; // the bytes the host's logger prints
};

void PrintTo(const JavaTextCase& k, std::ostream* os) { *os << k.what; }

class JavaText : public ::testing::TestWithParam<JavaTextCase> {};

} // namespace

// Brings a Java text to the host by way of an error: doInstantiate answers false, the library asks
// for the last error, and the logger receives it as the second of exactly two lines.
TEST_P(JavaText, ReachesTheHostAsStandardUtf8) {
    const JavaTextCase& k = GetParam();
    simScript::setAnswer("doInstantiate", false);
    simScript::setLastErrorChars(k.java);
    FmuHost host;
    EXPECT_EQ(host.instantiate(), nullptr);
    EXPECT_THAT(host.logger.texts(), ElementsAre("fmi2Instantiate: Process error", k.host));
}

INSTANTIATE_TEST_SUITE_P(
    Table, JavaText,
    ::testing::Values(
        JavaTextCase{"ASCII", u"model file missing", "model file missing"},
        JavaTextCase{"2-byte characters", u"Gr\u00F6\u00DFe", "Gr\xC3\xB6\xC3\x9F" "e"},
        JavaTextCase{"3-byte characters", u"\u20AC \u6C34", "\xE2\x82\xAC \xE6\xB0\xB4"},
        JavaTextCase{"a 4-byte character", u"pump\U0001F600 failed", "pump\xF0\x9F\x98\x80 failed"},
        JavaTextCase{"an embedded U+0000", std::u16string(u"before\0after", 12), "before\xEF\xBF\xBD" "after"},
        JavaTextCase{"a lone high surrogate", u"x\xD83D" "y", "x\xEF\xBF\xBDy"},
        JavaTextCase{"a lone low surrogate at the end", u"x\xDE00", "x\xEF\xBF\xBD"},
        JavaTextCase{"a percent sign", u"100% \U0001F600 %s", "100% \xF0\x9F\x98\x80 %s"}));

TEST(JavaText, ALongTextReachesTheHostWhole) {
    simScript::setAnswer("doStepModel", false);
    // 300 repeats of 3 UTF-16 units make 900 units, which become 1800 bytes of UTF-8.
    simScript::setLastErrorChars(repeat(u"\u00FC\U0001F600", 300));
    FmuHost host;
    fmi2Component c = host.instantiate();
    ASSERT_NE(c, nullptr);
    // The step is reached only through set-up and both initialization calls; the scripted refusal
    // concerns doStepModel alone, so these succeed.
    ASSERT_EQ(fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 1.0), fmi2OK);
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    EXPECT_EQ(fmi2DoStep(c, 0.0, 0.1, fmi2False), fmi2Error);
    EXPECT_EQ(host.logger.texts().back(), "Error: " + repeat("\xC3\xBC\xF0\x9F\x98\x80", 300));
    fmi2FreeInstance(c);
}

TEST(JavaText, ACountOfAnyLengthAroundCharactersBeyondU0000FFFFReadsAsAtoiReadsIt) {
    // Texts longer than the reader's pieces too: white space, zeros and a
    // surrogate pair across a piece's end.
    const std::u16string pad(40, u' ');
    const std::u16string zeros(45, u'0');
    const std::u16string pairs = [] {
        std::u16string t;
        for (int i = 0; i < 20; ++i) t += u"\U0001F600";
        return t;
    }();
    // Like atoi, reading skips leading white space, accepts a sign and stops at the first other
    // character: "7" before a pair gives 7, a pair before "7" gives 0, and U+0000 after "3" ends
    // the number. The row with 31 blanks puts its first pair on units 31 and 32, an odd start,
    // unlike the row "9" whose pairs begin at unit 1.
    for (const auto& [text, reals] : {std::pair<std::u16string, size_t>{u"7\U0001F600", 7},
                                      std::pair<std::u16string, size_t>{u"\U0001F6007", 0},
                                      std::pair<std::u16string, size_t>{std::u16string(u"3\0" "9", 3), 3},
                                      std::pair<std::u16string, size_t>{pad + u"12", 12},
                                      std::pair<std::u16string, size_t>{pad + zeros + u"5", 5},
                                      std::pair<std::u16string, size_t>{u"+" + zeros + u"5", 5},
                                      std::pair<std::u16string, size_t>{u"9" + pairs, 9},
                                      std::pair<std::u16string, size_t>{std::u16string(31, u' ') + pairs + u"4", 0},
                                      std::pair<std::u16string, size_t>{u"6" + std::u16string(60, u'x'), 6}}) {
        // Each row starts from a fresh script, so nothing set for the row before it remains.
        simScript::reset();
        simScript::setPropChars("number_of_reals", text);
        FmuHost host;
        fmi2Component c = host.instantiate();
        // Holds for the rows that read as 0 as well: a count of 0 still yields an instance.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(static_cast<ComponentRecord*>(c)->realsLength, reals);
        fmi2FreeInstance(c);
    }
}

TEST(TextBoundary, ConvertingTextsBothWaysLeavesNothingBehindOnAnyThread) {
    // A name beyond ASCII goes through NewString, the reason through GetStringRegion.
    simScript::setAnswer("doInstantiate", false);
    simScript::setLastErrorChars(repeat(u"\u00FC\U0001F600", 200));
    // 300 three-byte characters and one four-byte character: 904 bytes, 302 UTF-16 units.
    const std::string name = repeat("\xE2\x82\xAC", 300) + "\xF0\x9F\x98\x80";
    for (const bool unknownThread : {false, true}) {
        SCOPED_TRACE(unknownThread ? "on a thread the VM does not know" : "on the main thread");
        FmuHost host;
        jniRecorder::Tally t;
        fmi2Component c = nullptr;
        auto instantiate = [&] {
            // The recording starts inside the lambda, so it runs on whichever thread makes the
            // call.
            t = jniRecorder::record([&] { c = host.instantiate(InstantiateArgs().name(name.c_str())); });
        };
        if (unknownThread) {
            // t and c are captured by reference and read only after the runner has returned.
            const ThreadRun run = runOnUnknownThread(instantiate);
            // The library had to attach this thread itself and must have detached it again, even
            // though instantiation failed.
            EXPECT_TRUE(run.unknownBefore && run.detachedAfter);
        } else {
            instantiate();
        }
        EXPECT_EQ(c, nullptr);
        EXPECT_TRUE(t.balanced()) << t.report();
        // NewString takes UTF-16, whereas NewStringUTF would expect modified UTF-8, which encodes
        // the last character differently.
        EXPECT_GE(t.of(jniRecorder::Fn::NewString), 1) << t.report();
        // GetStringUTFChars would deliver modified UTF-8, so the reason text must not be read
        // through it.
        EXPECT_EQ(t.of(jniRecorder::Fn::GetStringUTFChars), 0) << t.report();
        EXPECT_EQ(host.logger.texts().back(), repeat("\xC3\xBC\xF0\x9F\x98\x80", 200));
    }
}
