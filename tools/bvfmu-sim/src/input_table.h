#ifndef BVFMU_SIM_INPUT_TABLE_H
#define BVFMU_SIM_INPUT_TABLE_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

// Input values over time from a CSV file: a time column, then one column per
// input. Between rows a value holds until the next row's time.
struct InputTable {
    std::vector<std::string> names; // the input columns, without time
    std::vector<double> times;
    std::vector<double> values; // row after row, names.size() per row
};

// Throws Failure(ExitUsage) with `source` and the line number for a missing
// time column, a row of the wrong width, a field that is not a number, or a
// time earlier than the row before.
InputTable readInputTable(std::istream& in, const std::string& source);

// The row that holds at time t: the last one whose time is not after t, and
// the first row before the table starts. `from` is where a search by a caller
// that moves forward in time may begin.
std::size_t rowAt(const InputTable& table, double t, std::size_t from = 0);

#endif
