/*
 * Matches a CSV input table to the model's variables once, then feeds its values to the running
 * instance step by step. inputSchedule checks the options, reads the table, turns the cells into
 * typed values and derives the event times from the finished columns. During the run nextEventTime
 * gives the next instant at which inputs jump, and applyInputs sends the values for a step's
 * start. The schedule also holds the state of the run: its row is a cursor that moves forward, so
 * applyInputs needs times that do not decrease. Without an input file the schedule stays empty:
 * nothing to set and no events.
 */
#include "input_schedule.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "failure.h"
#include "fmu_files.h"
#include "run_values.h"
#include "text.h"

// An empty mode is the default: a continuous Real is interpolated and a discrete one held. With
// "linear" the discrete Real is interpolated too. Other types are held in any mode, because the
// type is tested before the mode can say yes.
bool interpolated(const ModelVariable& variable, const std::string& mode)
{
    if (variable.type != VariableType::Real || mode == "hold") {
        return false;
    }
    return mode == "linear" || variable.variability == "continuous";
}

// The columns keep pointers to the model's variables, so the model must outlive the schedule. The
// entries of setValues must point into the same model, since a clash with --set is found by
// comparing addresses.
InputSchedule inputSchedule(const SimOptions& options, const ModelDescription& model,
                            const std::vector<TypedValue>& setValues)
{
    InputSchedule schedule;
    const std::string& mode = options.inputInterpolation;
    // Checked ahead of the early return below, so a misspelt mode is refused even when no input
    // file is given.
    if (!mode.empty() && mode != "hold" && mode != "linear") {
        fail(ExitUsage, "--input-interpolation '" + shown(mode) + "': expected hold or linear");
    }
    if (options.inputFile.empty()) {
        return schedule;
    }
    // On Linux a directory can be opened as a stream and fails only when read, which would end in
    // a misleading message about an empty file.
    if (isDirectory(options.inputFile)) {
        fail(ExitUsage, "cannot read input file " + options.inputFile + ": " + std::strerror(EISDIR));
    }
    std::ifstream in(options.inputFile);
    if (!in) {
        fail(ExitUsage, "cannot read input file " + options.inputFile + ": " + std::strerror(errno));
    }
    schedule.table = readInputTable(in, options.inputFile);
    const auto& table = schedule.table;
    // These lists serve the error message for an unknown column. Their names are escaped for
    // display, while settable keeps the raw names that nearestName compares with the raw header.
    NamedList inputs;
    NamedList tunables;
    std::vector<std::string> settable;
    for (const auto& variable : model.variables) {
        if (settableDuringSteps(variable)) {
            addNamed(variable.causality == Causality::Input ? inputs : tunables, [&] { return shown(variable.name); });
            settable.push_back(variable.name);
        }
    }
    const auto& names = table.names;
    const std::size_t width = names.size();
    for (std::size_t i = 0; i < width; ++i) {
        const auto* variable = findVariable(model, names[i]);
        if (variable == nullptr || !settableDuringSteps(*variable)) {
            const std::string nearest = nearestName(names[i], settable);
            fail(ExitUsage, options.inputFile + ": column '" + shown(names[i]) +
                                "' is not an input or a tunable parameter of the model" +
                                (nearest.empty() ? "" : " (did you mean '" + shown(nearest) + "'?)") + " (inputs: " +
                                namedText(inputs, "none") +
                                (tunables.count == 0 ? "" : "; tunable parameters: " + namedText(tunables)) + ")");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (names[j] == names[i]) {
                fail(ExitUsage, options.inputFile + ": column '" + shown(names[i]) + "' appears twice");
            }
        }
        for (const auto& set : setValues) {
            if (set.variable == variable) {
                fail(ExitUsage, "'" + shown(names[i]) + "' is given both by --set and by the input file " +
                                    options.inputFile);
            }
        }
        InputColumn column;
        column.variable = variable;
        column.linear = interpolated(*variable, mode);
        for (std::size_t row = 0; row < table.times.size(); ++row) {
            // Cells lie row after row: with 3 input columns, row 2 of column 1 is cell 2 * 3 + 1 =
            // 7.
            const std::string& cell = table.cells[row * width + i];
            TypedValue value;
            if (!parseValue(model, *variable, cell, value)) {
                fail(ExitUsage, options.inputFile + ", line " + std::to_string(table.lines[row]) + ": " +
                                    shown(names[i]) + " '" + shown(cell) + "' is not " +
                                    expectedText(variable->type));
            }
            // The plain doubles repeat value.real so that interpolateAt can work on a vector of
            // numbers. They are pushed for held columns too, which keeps both vectors one entry
            // per row.
            column.reals.push_back(value.real);
            column.values.push_back(std::move(value));
        }
        schedule.anyLinear = schedule.anyLinear || column.linear;
        schedule.columns.push_back(std::move(column));
    }
    // Needs the finished columns, as it compares their typed values and their linear marks.
    schedule.events = eventTimes(schedule);
    return schedule;
}

std::vector<double> eventTimes(const InputSchedule& schedule)
{
    const auto& times = schedule.table.times;
    std::vector<double> events;
    // Starts at row 1, because an event is a difference from the row before; the first row is
    // therefore no event.
    for (std::size_t row = 1; row < times.size(); ++row) {
        bool event = times[row] == times[row - 1];
        for (const auto& column : schedule.columns) {
            const auto& before = column.values[row - 1];
            const auto& after = column.values[row];
            event = event || (!column.linear && (before.real != after.real || before.integer != after.integer ||
                                                 before.text != after.text));
        }
        // Times never decrease, so comparing with the last entry is enough to keep the list free
        // of repeats. With times 0, 1, 1, 2 and a held column that changes in both rows at 1, the
        // list gets a single 1.
        if (event && (events.empty() || events.back() != times[row])) {
            events.push_back(times[row]);
        }
    }
    return events;
}

double nextEventTime(const InputSchedule& schedule, double t)
{
    const double slack = timeSlack(t);
    // The slack keeps an event that was just reached from being returned again: at t =
    // 0.9999999999999999 an event at 1 counts as past, and the search goes on to the one after it.
    const auto next = std::upper_bound(schedule.events.begin(), schedule.events.end(), t + slack);
    return next != schedule.events.end() ? *next : std::numeric_limits<double>::infinity();
}

// Sets the inputs for a step that starts at t: held values from the row at
// t, interpolated ones between that row and the next. Held values are set
// again only when the row changes.
void applyInputs(Instance& instance, InputSchedule& schedule, double time)
{
    if (schedule.columns.empty()) {
        return;
    }
    const std::size_t row = rowAt(schedule.table, time, schedule.row);
    // The applied mark lets the first call through, when the cursor still equals its initial 0.
    // One linear column is enough to disable this shortcut, and then the held columns are sent
    // again at each call as well.
    if (schedule.applied && row == schedule.row && !schedule.anyLinear) {
        return;
    }
    schedule.row = row;
    schedule.applied = true;
    // The vector lives in the schedule so that its storage can be reused from step to step.
    auto& values = schedule.current;
    values.clear();
    for (const auto& column : schedule.columns) {
        TypedValue value = column.values[row];
        if (column.linear) {
            value.real = interpolateAt(schedule.table, column.reals, time, row);
        }
        values.push_back(std::move(value));
    }
    setValues(instance, values, "input file", time);
}

bool eventsBetweenPoints(const InputSchedule& schedule, const StepGrid& grid)
{
    for (const double t : schedule.events) {
        // Events at or outside the ends of the run are left out, since start and stop are
        // communication points themselves.
        if (t <= grid.start || t >= grid.stop) {
            continue;
        }
        const double steps = (t - grid.start) / grid.stepSize;
        // The tolerance grows with the step count to absorb rounding in the division. With start 0
        // and step 0.1, an event at 0.3 gives 2.9999999999999996 steps and counts as on the grid,
        // while 0.25 gives 2.5 and returns true.
        if (std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, steps)) {
            return true;
        }
    }
    return false;
}
