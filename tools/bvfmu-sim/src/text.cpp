/*
 * Converts text from options, CSV lines and model descriptions into values and back, and prepares
 * foreign text for messages and file names. The number and boolean parsers trim the blanks, accept
 * the rest when it is used up to its last character, and answer nullopt otherwise. splitList rests
 * on splitCsvLine and is the one function here that calls fail; splitCsvLine hands its reason back
 * in `why`. csvField writes what splitCsvLine reads back. No function keeps state between calls:
 * nextWord has its caller hold the position.
 */
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cctype>
#include <cstdlib>

#include "failure.h"

std::string_view trim(std::string_view text)
{
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        // A text of nothing but blanks gives an empty view, so callers test the result for
        // emptiness instead of a separate flag.
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<double> parseReal(std::string_view text)
{
    // The copy is needed because strtod reads up to a null character, which a string_view does not
    // promise.
    const std::string word(trim(text));
    if (word.empty()) {
        return std::nullopt;
    }
    // strtod rather than from_chars: it takes a leading '+' and hexadecimal
    // floats as users of other tools expect.
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // Overflow gives HUGE_VAL, which isfinite refuses; an underflow to a
    // denormal or zero is a fine value.
    if (end != word.c_str() + word.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<Assignment> parseAssignment(std::string_view text)
{
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the name is trimmed. The value keeps its blanks and any further '=': "a = b=c" gives
    // the name "a" and the value " b=c".
    Assignment result{std::string(trim(text.substr(0, eq))), std::string(text.substr(eq + 1))};
    if (result.name.empty()) {
        return std::nullopt;
    }
    return result;
}

std::vector<std::string> splitList(std::string_view text, const char* option)
{
    std::vector<std::string> fields;
    std::string why;
    if (!splitCsvLine(text, fields, why)) {
        fail(ExitUsage, std::string(option) + " " + shown(text) + ": " + why +
                            " (a name with a comma is quoted: '\"a[1,2]\"')");
    }
    std::vector<std::string> items;
    for (auto& field : fields) {
        // "a,,b" gives a and b. A quoted empty item is dropped too, since splitCsvLine does not
        // tell the two apart.
        if (!field.empty()) {
            items.push_back(std::move(field));
        }
    }
    return items;
}

std::string formatReal(double value)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room. to_chars writes no terminator, hence the range up
    // to result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void appendReal(std::string& out, double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string csvField(std::string_view text)
{
    // Blanks at the ends force quotes because splitCsvLine trims an unquoted field; without them
    // the blanks would be lost on reading. An empty text stays unquoted.
    const bool plain = text.find_first_of(",\"\r\n") == std::string_view::npos &&
                       trim(text).size() == text.size();
    if (plain) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char ch : text) {
        // An inner quote is doubled: a"b is written as "a""b".
        if (ch == '"') {
            quoted += '"';
        }
        quoted += ch;
    }
    quoted += '"';
    return quoted;
}

std::optional<int> parseInteger(std::string_view text)
{
    auto word = trim(text);
    // from_chars takes a leading '-' but no '+', so the '+' is removed here. The second test is
    // needed because "+-5" would then pass as -5.
    if (!word.empty() && word[0] == '+') {
        word.remove_prefix(1);
        if (!word.empty() && word[0] == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars reports an out-of-range number through ec and stops at the first foreign
    // character, so "12x" and "1.0" fail on the pointer test.
    if (word.empty() || result.ec != std::errc() || result.ptr != word.data() + word.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> parseBoolean(std::string_view text)
{
    const auto word = trim(text);
    if (word == "true" || word == "1") {
        return true;
    }
    if (word == "false" || word == "0") {
        return false;
    }
    return std::nullopt;
}

std::optional<unsigned long long> parseAmount(std::string_view text)
{
    auto word = trim(text);
    unsigned long long scale = 1;
    if (!word.empty()) {
        switch (word.back()) {
        case 'K': case 'k': scale = 1ULL << 10; break;
        case 'M': case 'm': scale = 1ULL << 20; break;
        case 'G': case 'g': scale = 1ULL << 30; break;
        default: break;
        }
        // A lone "K" leaves an empty word, which is refused below, as is "4 K" with its blank
        // before the suffix. "4K" gives 4 * 1024 = 4096.
        if (scale != 1) {
            word.remove_suffix(1);
        }
    }
    unsigned long long value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // The limit is tested by division before the product is formed, since an unsigned product
    // would wrap unnoticed. With G the largest count accepted is 17179869183.
    if (word.empty() || result.ec != std::errc() || result.ptr != word.data() + word.size() ||
        value > ULLONG_MAX / scale) {
        return std::nullopt;
    }
    return value * scale;
}

std::string shown(std::string_view text, std::size_t most)
{
    static const char hex[] = "0123456789abcdef";
    // With `most` at 40 and a two-byte character in bytes 39 and 40, text[40] is a continuation
    // byte, so the loop steps back to 39 and the character is left out whole.
    std::size_t keep = std::min(text.size(), most);
    // Not in the middle of a UTF-8 sequence.
    while (keep < text.size() && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged to keep UTF-8 names readable; a line feed becomes
        // \x0a.
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += text[i];
        }
    }
    if (text.size() > most) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string plainFileName(std::string_view name)
{
    std::string out;
    for (const char ch : name.substr(0, 200)) {
        const auto byte = static_cast<unsigned char>(ch);
        // The range test comes first because isalnum may accept higher bytes in some locales. Each
        // byte is judged alone, so a two-byte UTF-8 character becomes two '_'.
        const bool keep = byte < 0x80 && (std::isalnum(byte) != 0 || ch == '_' || ch == '-' || ch == '.');
        out += keep ? ch : '_';
    }
    if (out.empty()) {
        return "_";
    }
    // Replacing the first character is enough to break up "..", which becomes "_.".
    if (out[0] == '.' || out[0] == '-') {
        out[0] = '_';
    }
    return out;
}

std::optional<std::uint32_t> parseUnsigned32(std::string_view text)
{
    auto word = trim(text);
    if (!word.empty() && word[0] == '+') {
        word.remove_prefix(1);
    }
    if (word.empty()) {
        return std::nullopt;
    }
    // 64 bits leave room for one digit past the limit, and the test after each digit stops the
    // value before it can wrap.
    std::uint64_t value = 0;
    for (const char ch : word) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<double> parseXmlDouble(std::string_view text)
{
    const std::string word(trim(text));
    if (word == "INF" || word == "+INF") {
        return HUGE_VAL;
    }
    if (word == "-INF") {
        return -HUGE_VAL;
    }
    if (word == "NaN") {
        return std::nan("");
    }
    // strtod also takes "inf", "nan" and hexadecimal floats; this character set keeps them out. A
    // misplaced sign as in "1-2" passes here but stops strtod before the end.
    if (word.empty() || word.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value would mislead.
    // ERANGE can mean underflow too, hence the isinf test: "1e999" is refused, "1e-400" is
    // accepted.
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || (errno == ERANGE && std::isinf(value))) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> list;
    std::size_t at = 0;
    std::string_view word;
    while (nextWord(text, at, word)) {
        list.emplace_back(word);
    }
    return list;
}

// `word` is a view into `text`, so the text must outlive it. Start with `at` at 0 and pass it back
// untouched: for "a  b" it becomes 1, then 4, and the third call returns false, leaving `word` as
// it was.
bool nextWord(std::string_view text, std::size_t& at, std::string_view& word)
{
    const char* blanks = " \t\r\n";
    const auto begin = text.find_first_not_of(blanks, at);
    if (begin == std::string_view::npos) {
        at = text.size();
        return false;
    }
    const auto end = std::min(text.find_first_of(blanks, begin), text.size());
    word = text.substr(begin, end - begin);
    at = end;
    return true;
}

bool isCIdentifier(std::string_view text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    });
}

// Each pass reads one field and leaves i at its comma or at the end of the line. An empty line
// therefore gives one empty field, and "a," gives "a" and an empty one. On failure `fields` still
// holds those read before the faulty one.
bool splitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& why)
{
    fields.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    const auto blank = [&](std::size_t at) { return line[at] == ' ' || line[at] == '\t' || line[at] == '\r'; };
    while (true) {
        const std::string column = std::to_string(fields.size() + 1);
        while (i < n && blank(i)) {
            ++i;
        }
        std::string field;
        if (i < n && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == '"') {
                    // A doubled quote stands for one quote character and does not close the field,
                    // so it must be looked for before the closing quote.
                    if (i + 1 < n && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (!closed) {
                why = "field " + column + ": a quote is not closed on this line";
                return false;
            }
            while (i < n && blank(i)) {
                ++i;
            }
            if (i < n && line[i] != ',') {
                why = "field " + column + ": text after the closing quote";
                return false;
            }
            fields.push_back(std::move(field));
        } else {
            const auto comma = std::min(line.find(',', i), n);
            const std::string_view raw = line.substr(i, comma - i);
            if (raw.find('"') != std::string_view::npos) {
                why = "field " + column + ": a quote inside an unquoted field";
                return false;
            }
            fields.emplace_back(trim(raw));
            i = comma;
        }
        if (i >= n) {
            return true;
        }
        ++i; // the comma
    }
}

std::string_view withoutByteOrderMark(std::string_view line)
{
    if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        line.remove_prefix(3);
    }
    return line;
}

// The extern declaration in text.h gives this constant external linkage; a namespace-level const
// would otherwise be local to this source, and addNamed could not link to it.
const std::size_t namedLimit = 10;

std::string namedText(const NamedList& list, const char* none)
{
    if (list.count == 0) {
        return none;
    }
    // addNamed goes on counting after it stops adding text, so 12 names show as the first ten and
    // " and 2 more".
    return list.count > namedLimit ? list.text + " and " + std::to_string(list.count - namedLimit) + " more"
                                   : list.text;
}
