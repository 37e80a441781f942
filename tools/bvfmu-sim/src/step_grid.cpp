#include "step_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text.h"

std::optional<StepGrid> makeStepGrid(double start, double stop, double stepSize, std::string& why)
{
    if (!(stepSize > 0.0)) {
        why = "the step size must be greater than 0";
        return std::nullopt;
    }
    if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(stepSize)) {
        why = "the times and the step size must be finite numbers";
        return std::nullopt;
    }
    if (stop < start) {
        why = "the stop time is before the start time";
        return std::nullopt;
    }
    // Every step must move the time: above the spacing of doubles at the
    // largest time of the run.
    const double largest = std::max(std::fabs(start), std::fabs(stop));
    if (!(stepSize > 2.0 * largest * std::numeric_limits<double>::epsilon())) {
        why = "the step size is below the spacing of floating-point times at t=" + formatReal(largest);
        return std::nullopt;
    }
    const double steps = (stop - start) / stepSize;
    if (!(steps <= 1e12)) {
        why = "more than 10^12 steps";
        return std::nullopt;
    }
    // A span that is a whole number of steps up to rounding gets no extra
    // sliver of a step at the end.
    const double nearest = std::round(steps);
    const double count = std::fabs(steps - nearest) <= 1e-9 * std::max(1.0, steps) ? nearest
                                                                                   : std::ceil(steps);
    return StepGrid{start, stop, stepSize, static_cast<std::int64_t>(count)};
}

double gridTime(const StepGrid& grid, std::int64_t i)
{
    if (i >= grid.count) {
        return grid.stop;
    }
    return grid.start + static_cast<double>(i) * grid.stepSize;
}

bool endAtLastWholeStep(StepGrid& grid)
{
    if (grid.count == 0) {
        return false;
    }
    const double steps = (grid.stop - grid.start) / grid.stepSize;
    const double nearest = std::round(steps);
    if (std::fabs(steps - nearest) <= 1e-9 * std::max(1.0, steps)) {
        return false; // on the grid up to rounding: the last point is the stop time itself
    }
    grid.count = static_cast<std::int64_t>(std::floor(steps));
    grid.stop = grid.start + static_cast<double>(grid.count) * grid.stepSize;
    return true;
}

bool wholeStepsOf(const StepGrid& grid, double interval)
{
    const double steps = interval / grid.stepSize;
    return steps >= 1.0 - 1e-9 && std::fabs(steps - std::round(steps)) <= 1e-9 * std::max(1.0, steps);
}
