#ifndef BVFMU_SIM_STEP_GRID_H
#define BVFMU_SIM_STEP_GRID_H

#include <cstdint>
#include <optional>
#include <string>

// Communication points start + i*h for i < count, and the stop time as the
// last point: computing each point from i instead of adding h keeps rounding
// errors from piling up, and the last step is shortened to end exactly at
// stop.
struct StepGrid {
    double start = 0.0;
    double stop = 0.0;
    double stepSize = 0.0;
    std::int64_t count = 0; // number of steps
};

// nullopt with a reason in `why` for a step size that is not positive, a
// stop before the start or more steps than can be counted.
std::optional<StepGrid> makeStepGrid(double start, double stop, double stepSize, std::string& why);

double gridTime(const StepGrid& grid, std::int64_t i);

// For an FMU that cannot vary its step size: the grid ends at the last whole
// step, never a shortened one. False when it already did.
bool endAtLastWholeStep(StepGrid& grid);

// Whether `interval` is a whole multiple of the grid's step size, up to
// rounding.
bool wholeStepsOf(const StepGrid& grid, double interval);

#endif
