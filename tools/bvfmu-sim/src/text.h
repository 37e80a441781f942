#ifndef BVFMU_SIM_TEXT_H
#define BVFMU_SIM_TEXT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A whole text read as one finite real number: no trailing characters, no
// "nan" or "inf". Leading and trailing blanks are allowed.
std::optional<double> parseReal(std::string_view text);

// "NAME=VALUE" split at the first '='; nullopt when there is no '=' or the
// name is empty. The value is returned unparsed.
struct Assignment {
    std::string name;
    std::string value;
};
std::optional<Assignment> parseAssignment(std::string_view text);

// Comma-separated names with blanks trimmed and empty items dropped.
std::vector<std::string> splitList(std::string_view text);

std::string_view trim(std::string_view text);

// A whole text read as a 32-bit signed decimal integer (fmi2Integer), blanks
// around it allowed.
std::optional<int> parseInteger(std::string_view text);

// "true", "false", "1" or "0", blanks around it allowed.
std::optional<bool> parseBoolean(std::string_view text);

// A count of bytes or items: decimal digits with an optional K, M or G
// (powers of 1024).
std::optional<unsigned long long> parseAmount(std::string_view text);

// A text from outside (a file, the FMU) as a message quotes it: at most the
// first `most` bytes (40 by default), control characters shown as '?', and a longer text marked
// with "..." and its length, so a huge or binary field cannot flood a
// message.
std::string shown(std::string_view text, std::size_t most = 40);

// A plain file name made from a model name: characters other than ASCII
// letters, digits, '_', '-' and '.' become '_', as does a leading '.' or
// '-', and at most 200 bytes are kept. No separator, no "..", never
// absolute, whatever the FMU says.
std::string plainFileName(std::string_view name);

// Shortest text that reads back as the same double.
std::string formatReal(double value);
void appendReal(std::string& out, double value);

// A CSV field: quoted when it holds a comma, a quote or blanks at its ends.
std::string csvField(std::string_view text);

#endif
