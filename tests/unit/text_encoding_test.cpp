// The UTF-8 <-> UTF-16 conversions of the JNI boundary, on their own: well-
// formed texts of every sequence length, every kind of ill-formed UTF-8, and
// the UTF-16 that Java may hold but standard UTF-8 cannot (lone surrogates,
// U+0000).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/text_encoding.h"

namespace {

using Units = std::vector<uint16_t>;

// The buffer gets one unit per byte, which is enough because no UTF-8 sequence decodes to more
// units than it has bytes: a 4-byte sequence gives two. The second resize cuts the rest off at the
// count the conversion returns.
Units toUtf16(const std::string& bytes) {
    Units units(bytes.size());
    units.resize(textEncoding::utf8ToUtf16(bytes.data(), bytes.size(), units.data()));
    return units;
}

// Sized by maxUtf8Bytes and then cut to the bytes written. For no units, &bytes[0] is still valid,
// since it refers to the string's terminating NUL.
std::string toUtf8(const Units& units) {
    std::string bytes(textEncoding::maxUtf8Bytes(units.size()), '\0');
    bytes.resize(textEncoding::utf16ToUtf8(units.data(), units.size(), &bytes[0]));
    return bytes;
}

std::string hex(const std::string& bytes) {
    std::string out;
    // Two digits, a space and the terminating NUL. The loop variable must be unsigned: a signed
    // 0x80 would be widened to FFFFFF80 and cut off by snprintf.
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

// U+FFFD as one UTF-16 unit. The UTF-8 tables below hold it as EF BF BD.
constexpr uint16_t R = 0xFFFD;

struct Decoding {
    const char* what;
    std::string bytes;
    Units units;
};

// Found by googletest through the argument's type, so a failing row is named by its description.
void PrintTo(const Decoding& k, std::ostream* os) { *os << k.what; }

class Utf8ToUtf16 : public ::testing::TestWithParam<Decoding> {};

// One replacement stands for the longest start of a sequence that could still have become valid.
// E2 82 at the end is such a start and gives one, while ED A0 80 gives three: A0 may not follow
// ED, so each byte fails by itself.
TEST_P(Utf8ToUtf16, DecodesWellFormedTextsExactlyAndEachIllFormedSubpartAsOneReplacement) {
    const Decoding& k = GetParam();
    EXPECT_EQ(toUtf16(k.bytes), k.units) << hex(k.bytes);
}

// Literals such as "a\x80" "b" are split because a hex escape takes in every hex digit after it,
// and b is one. The bytes are built from C strings, so a row with a zero byte would end there.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16,
    ::testing::Values(
        Decoding{"empty", "", {}},
        Decoding{"ASCII", "pump 1", {'p', 'u', 'm', 'p', ' ', '1'}},
        Decoding{"2-byte", "\xC3\xBC\xC3\x9F", {0x00FC, 0x00DF}},
        Decoding{"2-byte extremes", "\xC2\x80\xDF\xBF", {0x0080, 0x07FF}},
        Decoding{"3-byte", "\xE2\x82\xAC\xE6\xB0\xB4", {0x20AC, 0x6C34}},
        Decoding{"3-byte extremes", "\xE0\xA0\x80\xEF\xBF\xBF", {0x0800, 0xFFFF}},
        Decoding{"3-byte around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
        Decoding{"4-byte", "pump\xF0\x9F\x98\x80", {'p', 'u', 'm', 'p', 0xD83D, 0xDE00}},
        Decoding{"4-byte extremes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}},
        Decoding{"stray continuation byte", "a\x80" "b", {'a', R, 'b'}},
        Decoding{"two stray continuation bytes", "\xBF\x80", {R, R}},
        Decoding{"overlong NUL, the modified UTF-8 form", "a\xC0\x80" "b", {'a', R, R, 'b'}},
        Decoding{"overlong 3-byte slash", "\xE0\x80\xAF", {R, R, R}},
        Decoding{"overlong 4-byte", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
        Decoding{"encoded high surrogate", "\xED\xA0\x80", {R, R, R}},
        Decoding{"encoded surrogate pair, as CESU-8 writes U+1F600",
                 "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}},
        Decoding{"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        Decoding{"bytes that never occur", "\xF5\xFE\xFF", {R, R, R}},
        Decoding{"truncated 2-byte at the end", "a\xC3", {'a', R}},
        Decoding{"truncated 3-byte at the end", "\xE2\x82", {R}},
        Decoding{"truncated 4-byte at the end", "\xF0\x9F\x98", {R}},
        Decoding{"truncated 4-byte before ASCII", "\xF0\x9F\x98" "a", {R, 'a'}},
        Decoding{"truncated 3-byte before a whole one", "\xE2\x82\xE2\x82\xAC", {R, 0x20AC}},
        Decoding{"lead byte followed by a lead byte", "\xC3\xC3\xBC", {R, 0x00FC}}));

struct Encoding {
    const char* what;
    Units units;
    std::string bytes;
};

void PrintTo(const Encoding& k, std::ostream* os) { *os << k.what; }

class Utf16ToUtf8 : public ::testing::TestWithParam<Encoding> {};

// Both sides are compared as hex, so a failure shows the bytes and not unprintable text.
TEST_P(Utf16ToUtf8, EncodesStandardUtf8AndReplacesWhatACTextCannotHold) {
    const Encoding& k = GetParam();
    EXPECT_EQ(hex(toUtf8(k.units)), hex(k.bytes));
}

// D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes. In the row with two high
// surrogates the first is replaced alone, and the second must still be free to pair with the low
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8,
    ::testing::Values(
        Encoding{"empty", {}, ""},
        Encoding{"ASCII", {'o', 'k', '~', 0x7F}, "ok~\x7F"},
        Encoding{"2-byte", {0x00FC, 0x0080, 0x07FF}, "\xC3\xBC\xC2\x80\xDF\xBF"},
        Encoding{"3-byte", {0x20AC, 0x0800, 0xFFFF, 0xFFFD}, "\xE2\x82\xAC\xE0\xA0\x80\xEF\xBF\xBF\xEF\xBF\xBD"},
        Encoding{"surrogate pair as one 4-byte sequence", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        Encoding{"pairs at the ends of the range", {0xD800, 0xDC00, 0xDBFF, 0xDFFF},
                 "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        Encoding{"embedded U+0000", {'a', 0x0000, 'b'}, "a\xEF\xBF\xBD" "b"},
        Encoding{"lone high surrogate at the end", {'a', 0xD83D}, "a\xEF\xBF\xBD"},
        Encoding{"lone high surrogate before ASCII", {0xD83D, 'a'}, "\xEF\xBF\xBD" "a"},
        Encoding{"lone low surrogate", {0xDE00, 'a'}, "\xEF\xBF\xBD" "a"},
        Encoding{"pair in the wrong order", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Encoding{"two high surrogates, then a low one", {0xD83D, 0xD83D, 0xDE00},
                 "\xEF\xBF\xBD\xF0\x9F\x98\x80"}));

// This holds for well-formed texts without U+0000. Anything else comes back with replacements in
// it.
TEST(TextEncoding, WellFormedTextsGoRoundTrip) {
    const std::string texts[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 100",
                                 "pump\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xC2\x80\x7F"};
    for (const std::string& text : texts) EXPECT_EQ(hex(toUtf8(toUtf16(text))), hex(text));
}

TEST(TextEncoding, TheBufferBoundsHoldForTheLongestForms) {
    // Each unit at its most bytes, and each byte at its most units.
    EXPECT_EQ(toUtf8(Units(100, 0x0000)).size(), textEncoding::maxUtf8Bytes(100));
    // A high surrogate followed by another high one is unpaired, so all 100 are replaced at three
    // bytes each. A real pair needs four bytes for two units, which is less per unit.
    EXPECT_EQ(toUtf8(Units(100, 0xD800)).size(), textEncoding::maxUtf8Bytes(100));
    EXPECT_EQ(toUtf16(std::string(100, '\x80')).size(), 100u);
}

TEST(TextEncoding, NothingPastTheGivenLengthIsRead) {
    // What follows the length would complete the sequence cut at its end: a
    // reading one unit or byte too far shows as a whole character.
    const uint16_t units[] = {u'a', 0xD83D, 0xDE00};
    // As an array size, this also needs maxUtf8Bytes to be usable in a constant expression.
    char bytes[textEncoding::maxUtf8Bytes(2)] = {};
    // Length 2 covers 'a' and D83D and leaves DE00 just behind the end.
    const size_t written = textEncoding::utf16ToUtf8(units, 2, bytes);
    EXPECT_EQ(hex(std::string(bytes, written)), hex("a\xEF\xBF\xBD")) << "a lone high surrogate at the end";

    const char utf8[] = "z\xF0\x9F\x98\x80";
    uint16_t decoded[4] = {};
    // Length 4 covers z F0 9F 98 and leaves out the final 80.
    const size_t n = textEncoding::utf8ToUtf16(utf8, 4, decoded);
    EXPECT_EQ(Units(decoded, decoded + n), (Units{u'z', textEncoding::replacement})) << "a sequence cut at the end";
}

} // namespace
