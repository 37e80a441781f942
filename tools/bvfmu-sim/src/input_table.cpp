#include "input_table.h"

#include <algorithm>
#include <cmath>

#include "failure.h"
#include "text.h"

namespace {

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back(trim(field));
            field.clear();
        } else {
            field += ch;
        }
    }
    fields.emplace_back(trim(field));
    return fields;
}

bool isTimeName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return name == "time";
}

} // namespace

InputTable readInputTable(std::istream& in, const std::string& source)
{
    InputTable table;
    std::string line;
    std::size_t lineNumber = 0;
    bool haveHeader = false;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (trim(line).empty()) {
            continue;
        }
        const auto where = source + ", line " + std::to_string(lineNumber);
        auto fields = splitFields(line);
        if (!haveHeader) {
            if (!isTimeName(fields[0])) {
                fail(ExitUsage, where + ": the first column must be 'time', not '" + fields[0] + "'");
            }
            if (fields.size() < 2) {
                fail(ExitUsage, where + ": no input columns after 'time'");
            }
            table.names.assign(fields.begin() + 1, fields.end());
            haveHeader = true;
            continue;
        }
        if (fields.size() != table.names.size() + 1) {
            fail(ExitUsage, where + ": " + std::to_string(fields.size()) + " fields, the header has " +
                                std::to_string(table.names.size() + 1));
        }
        for (std::size_t column = 0; column < fields.size(); ++column) {
            const auto value = parseReal(fields[column]);
            if (!value) {
                const std::string name = column == 0 ? "time" : table.names[column - 1];
                fail(ExitUsage, where + ": " + name + " '" + fields[column] + "' is not a number");
            }
            if (column == 0) {
                if (!table.times.empty() && *value < table.times.back()) {
                    fail(ExitUsage, where + ": time " + fields[0] + " is earlier than the row before");
                }
                table.times.push_back(*value);
            } else {
                table.values.push_back(*value);
            }
        }
    }
    if (!haveHeader) {
        fail(ExitUsage, source + ": empty; expected a header 'time,<input>,...' and rows");
    }
    if (table.times.empty()) {
        fail(ExitUsage, source + ": a header but no rows");
    }
    return table;
}

std::size_t rowAt(const InputTable& table, double t, std::size_t from)
{
    // A communication point computed as start + i*h may land a rounding error
    // before a row's time that names the same instant.
    const double slack = 1e-12 * std::max(1.0, std::fabs(t));
    std::size_t row = std::min(from, table.times.size() - 1);
    while (row + 1 < table.times.size() && table.times[row + 1] <= t + slack) {
        ++row;
    }
    return row;
}
