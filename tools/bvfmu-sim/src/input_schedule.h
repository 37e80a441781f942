#ifndef BVFMU_SIM_INPUT_SCHEDULE_H
#define BVFMU_SIM_INPUT_SCHEDULE_H

#include <string>
#include <vector>

#include "input_table.h"
#include "model_description.h"
#include "run_instance.h"
#include "simulation.h"
#include "step_grid.h"

// The input file matched to the model: a column per input or tunable
// parameter, read as its variable's type, and how each runs between rows.

struct InputColumn {
    const ModelVariable* variable = nullptr;
    bool linear = false;
    std::vector<double> reals;
    std::vector<TypedValue> values;
};

struct InputSchedule {
    InputTable table;
    std::vector<InputColumn> columns;
    bool anyLinear = false;
    std::size_t row = 0;
    bool applied = false;
    std::vector<TypedValue> current;
    std::vector<double> events; // ascending, without repeats
};

bool interpolated(const ModelVariable& variable, const std::string& mode);

InputSchedule inputSchedule(const SimOptions& options, const ModelDescription& model,
                            const std::vector<TypedValue>& setValues);

// Sets the inputs for a step that starts at t: held values from the row at
// t, interpolated ones between that row and the next. Held values are set
// again only when the row changes.
void applyInputs(Instance& instance, InputSchedule& schedule, double time);

// The times of the input events: a row whose time repeats the one before
// (a jump), and a row where a held column (a discrete or non-Real input, a
// tunable parameter) changes its value. Rows where only interpolated
// columns change are no events: interpolation gives their values anywhere.
std::vector<double> eventTimes(const InputSchedule& schedule);

// The first event after t (beyond the rounding slack), else infinity.
double nextEventTime(const InputSchedule& schedule, double t);

// Whether an event falls between two communication points.
bool eventsBetweenPoints(const InputSchedule& schedule, const StepGrid& grid);

#endif
