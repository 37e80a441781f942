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

// Shortest text that reads back as the same double.
std::string formatReal(double value);
void appendReal(std::string& out, double value);

// A CSV field: quoted when it holds a comma, a quote or blanks at its ends.
std::string csvField(std::string_view text);

#endif
