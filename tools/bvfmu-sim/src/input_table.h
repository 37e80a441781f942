#ifndef BVFMU_SIM_INPUT_TABLE_H
#define BVFMU_SIM_INPUT_TABLE_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "text.h"

// Input values over time from a CSV file: a time column, then one column per
// input. The cells stay texts until the model says each column's type.
struct InputTable {
    std::vector<std::string> names; // the input columns, without time
    std::vector<double> times;
    std::vector<std::string> cells; // row after row, names.size() per row
    std::vector<std::size_t> lines; // each row's line in the file
};

// Throws Failure(ExitUsage) with `source` and the line number for a missing
// time column, malformed quoting, a row of the wrong width, a time that is not
// a number, or a time earlier than the row before.
InputTable readInputTable(std::istream& in, const std::string& source);

// The row that holds at time t: the last one whose time is not after t, and
// the first row before the table starts. `from` is where a search by a caller
// that moves forward in time may begin.
std::size_t rowAt(const InputTable& table, double t, std::size_t from = 0);

// The value at t of a column interpolated linearly between rows, `row` being
// rowAt(t): held before the first row and after the last, and after two rows
// with the same time the later one's value holds from that time.
double interpolateAt(const InputTable& table, const std::vector<double>& column, double t, std::size_t row);

// The first row time after t (beyond the rounding slack of rowAt), or
// infinity when no row comes later.
double nextRowTime(const InputTable& table, double t, std::size_t row);

// How close two times must be to name the same instant.
double timeSlack(double t);

#endif
