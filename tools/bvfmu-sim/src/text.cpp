#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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
