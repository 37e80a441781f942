/*
 * Reads a CSV of input values into a table of texts and answers which row holds at a time and what
 * a column is worth between rows. readInputTable sets up what the lookups rely on: at least one
 * row, times that never decrease, and equally wide rows. rowAt finds a row, and interpolateAt
 * takes that row for the same time. The lookups share timeSlack, so they agree on when two times
 * are the same instant.
 */
#include "input_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "failure.h"
#include "text.h"

namespace {

bool isTimeName(std::string name)
{
    // The character goes through unsigned char because tolower is undefined for negative values
    // other than EOF, which bytes above 127 can be where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return name == "time";
}

} // namespace

InputTable readInputTable(std::istream& in, const std::string& source)
{
    InputTable table;
    std::string line;
    std::vector<std::string> fields;
    std::string why;
    std::size_t lineNumber = 0;
    bool haveHeader = false;
    while (std::getline(in, line)) {
        // Blank lines are counted before they are skipped, so the numbers in messages match the
        // file.
        ++lineNumber;
        if (lineNumber == 1) {
            line = std::string(withoutByteOrderMark(line));
        }
        if (trim(line).empty()) {
            continue;
        }
        const auto where = source + ", line " + std::to_string(lineNumber);
        if (!splitCsvLine(line, fields, why)) {
            fail(ExitUsage, where + ": " + why);
        }
        if (!haveHeader) {
            if (!isTimeName(fields[0])) {
                fail(ExitUsage, where + ": the first column must be 'time', not '" + shown(fields[0]) + "'");
            }
            if (fields.size() < 2) {
                fail(ExitUsage, where + ": no input columns after 'time'");
            }
            table.names.assign(fields.begin() + 1, fields.end());
            haveHeader = true;
            continue;
        }
        // Equal width is what allows a cell to be found as row * width + column in the flat cells
        // vector.
        if (fields.size() != table.names.size() + 1) {
            fail(ExitUsage, where + ": " + std::to_string(fields.size()) + " fields, the header has " +
                                std::to_string(table.names.size() + 1));
        }
        const auto time = parseReal(fields[0]);
        if (!time) {
            fail(ExitUsage, where + ": time '" + shown(fields[0]) + "' is not a number");
        }
        // An equal time is accepted, as two rows with the same time describe a jump. A decreasing
        // one would break the forward walk in rowAt.
        if (!table.times.empty() && *time < table.times.back()) {
            fail(ExitUsage, where + ": time " + shown(fields[0]) + " is earlier than the row before");
        }
        table.times.push_back(*time);
        table.lines.push_back(lineNumber);
        for (std::size_t column = 1; column < fields.size(); ++column) {
            table.cells.push_back(std::move(fields[column]));
        }
    }
    if (!haveHeader) {
        fail(ExitUsage, source + ": empty; expected a header 'time,<input>,...' and rows");
    }
    // With no rows, times.size() - 1 in rowAt would wrap around to a huge index.
    if (table.times.empty()) {
        fail(ExitUsage, source + ": a header but no rows");
    }
    return table;
}

// The slack is absolute up to 1 and relative beyond: 1e-12 at t = 0.3, but 5e-9 at t = 5000.
double timeSlack(double t)
{
    // A communication point computed as start + i*h may land a rounding error
    // before a row's time that names the same instant.
    return 1e-12 * std::max(1.0, std::fabs(t));
}

std::size_t rowAt(const InputTable& table, double t, std::size_t from)
{
    const double slack = timeSlack(t);
    std::size_t row = std::min(from, table.times.size() - 1);
    // Walks forward only, so a start row already past t is returned as it is. For times 0, 1, 1, 2
    // and t = 1 the walk from row 0 ends at row 2, the later row of the jump.
    while (row + 1 < table.times.size() && table.times[row + 1] <= t + slack) {
        ++row;
    }
    return row;
}

double interpolateAt(const InputTable& table, const std::vector<double>& column, double t, std::size_t row)
{
    const auto& times = table.times;
    // Holds the row's value after the last row and before the first one. The last test also keeps
    // the division below from dividing by zero when two rows share a time.
    if (row + 1 >= times.size() || t < times[row] - timeSlack(t) || !(times[row + 1] > times[row])) {
        return column[row];
    }
    // Weights as other FMI hosts compute them, so that the same file gives
    // the same input values to the last bit.
    const double before = std::clamp((times[row + 1] - t) / (times[row + 1] - times[row]), 0.0, 1.0);
    // Between times 1 and 3 with values 10 and 20, t = 1.5 gives before = 0.75 and the result
    // 12.5. The clamp matters when t lies within the slack ahead of the row, where the weight
    // would exceed 1.
    return before * column[row] + (1.0 - before) * column[row + 1];
}

double nextRowTime(const InputTable& table, double t, std::size_t row)
{
    const double slack = timeSlack(t);
    // The scan includes the given row itself, so a t before the table starts yields the first
    // row's time.
    for (std::size_t i = row; i < table.times.size(); ++i) {
        if (table.times[i] > t + slack) {
            return table.times[i];
        }
    }
    return std::numeric_limits<double>::infinity();
}
