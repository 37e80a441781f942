/*
 * Turns text from users into numbers, flags, lists and NAME=VALUE pairs, and turns values back
 * into text for output. The parsers return nullopt unless the whole trimmed word is used up, so
 * trailing junk is refused rather than ignored. They rest on trim, which csvField also uses to
 * find outer blanks. No function keeps state between calls, so they can be called in any order.
 */
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cctype>
#include <cstdlib>

// The result is a view into the caller's characters, so it must not outlive them. Text of nothing
// but blanks gives an empty view.
std::string_view trim(std::string_view text)
{
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<double> parseReal(std::string_view text)
{
    // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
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
    // Only the first '=' splits, and only the name is trimmed: " a = b=c" gives the name "a" and
    // the value " b=c".
    Assignment result{std::string(trim(text.substr(0, eq))), std::string(text.substr(eq + 1))};
    if (result.name.empty()) {
        return std::nullopt;
    }
    return result;
}

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> items;
    while (true) {
        const auto comma = text.find(',');
        // Without a comma left, substr(0, npos) takes the whole rest. Empty items are dropped, so
        // "a,,b," gives "a" and "b".
        const auto item = trim(text.substr(0, comma));
        if (!item.empty()) {
            items.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

std::string formatReal(double value)
{
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // That is at most 24 characters, so the buffer always suffices.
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
    // Outer blanks force quotes too, since some readers would strip them. Quotes inside are
    // doubled: a"b becomes "a""b".
    const bool plain = text.find_first_of(",\"\r\n") == std::string_view::npos &&
                       trim(text).size() == text.size();
    if (plain) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char ch : text) {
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
    // from_chars takes no leading '+', so it is removed here. The second test keeps "+-5" from
    // passing as -5.
    if (!word.empty() && word[0] == '+') {
        word.remove_prefix(1);
        if (!word.empty() && word[0] == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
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
        if (scale != 1) {
            word.remove_suffix(1);
        }
    }
    unsigned long long value = 0;
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // A lone "K" leaves an empty word and is refused. Dividing the limit by the scale tests for
    // overflow before multiplying, which would wrap silently: "2K" gives 2048, while 17179869184G
    // would be 2^64 and is refused.
    if (word.empty() || result.ec != std::errc() || result.ptr != word.data() + word.size() ||
        value > ULLONG_MAX / scale) {
        return std::nullopt;
    }
    return value * scale;
}

std::string shown(std::string_view text, std::size_t most)
{
    std::size_t keep = std::min(text.size(), most);
    // Not in the middle of a UTF-8 sequence.
    while (keep < text.size() && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Control characters become '?', so the text stays on one line.
        out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
    if (text.size() > most) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string plainFileName(std::string_view name)
{
    std::string out;
    // The cut and the replacement work on bytes, so a two-byte UTF-8 letter becomes "__".
    for (const char ch : name.substr(0, 200)) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool keep = byte < 0x80 && (std::isalnum(byte) != 0 || ch == '_' || ch == '-' || ch == '.');
        out += keep ? ch : '_';
    }
    if (out.empty()) {
        return "_";
    }
    // A leading '.' would hide the file on Unix, and a leading '-' could be taken for an option:
    // "../x" ends up as "_._x".
    if (out[0] == '.' || out[0] == '-') {
        out[0] = '_';
    }
    return out;
}
