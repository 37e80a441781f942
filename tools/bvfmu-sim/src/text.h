#ifndef BVFMU_SIM_TEXT_H
#define BVFMU_SIM_TEXT_H

#include <cstdint>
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

// Comma-separated names with blanks trimmed and empty items dropped; a name
// that holds a comma is quoted as a CSV field ("a[1,2]"). Malformed quoting
// throws Failure(ExitUsage) naming `option`.
std::vector<std::string> splitList(std::string_view text, const char* option = "list");

std::string_view trim(std::string_view text);

// A whole text read as a 32-bit signed decimal integer (fmi2Integer), blanks
// around it allowed.
std::optional<int> parseInteger(std::string_view text);

// An unsigned 32-bit decimal number (a value reference, an index), with an
// optional '+' and blanks around it, as the XML schema's unsignedInt allows.
std::optional<std::uint32_t> parseUnsigned32(std::string_view text);

// xs:double as model descriptions write it: a decimal number, INF, -INF or
// NaN, blanks around it allowed. Unlike parseReal, no hexadecimal float.
std::optional<double> parseXmlDouble(std::string_view text);

// The words of a blank-separated list (the XML schema's list types).
std::vector<std::string> words(std::string_view text);
// The same one at a time, from `at` on, which moves past the word; false
// after the last. A list of millions costs no vector of them.
bool nextWord(std::string_view text, std::size_t& at, std::string_view& word);

// A C identifier: a letter or '_', then letters, digits and '_' (ASCII).
bool isCIdentifier(std::string_view text);

// "true", "false", "1" or "0", blanks around it allowed.
std::optional<bool> parseBoolean(std::string_view text);

// A count of bytes or items: decimal digits with an optional K, M or G
// (powers of 1024).
std::optional<unsigned long long> parseAmount(std::string_view text);

// A text from outside (a file, the FMU) as a message quotes it: at most the
// first `most` bytes (40 by default), control characters shown as \xNN, and
// a longer text marked with "..." and its length, so a huge or binary field
// cannot flood a message or steer the terminal.
std::string shown(std::string_view text, std::size_t most = 40);

// Names (or name=value items) a message lists: the first namedLimit (10)
// joined by ", ", then " and N more", so that a model of 200 000 variables
// cannot make one line megabytes. `item` is called for the named ones only.
extern const std::size_t namedLimit;
struct NamedList {
    std::string text;
    std::size_t count = 0;
};
template <typename Item>
void addNamed(NamedList& list, Item&& item)
{
    if (list.count++ < namedLimit) {
        list.text += (list.text.empty() ? "" : ", ") + item();
    }
}
// The list as a message shows it; `none` when it is empty.
std::string namedText(const NamedList& list, const char* none = "");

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

// The CSV fields of one line (RFC 4180 quoting, a field's blanks outside the
// quotes trimmed). Returns false with the reason in `why` for a quote inside
// an unquoted field, text after a closing quote, or a quote left open.
bool splitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& why);

// A UTF-8 byte-order mark at the start of a file's first line (spreadsheets
// write one) is no part of the first field.
std::string_view withoutByteOrderMark(std::string_view line);

#endif
