#ifndef BVFMU_SIM_RUN_PLAN_H
#define BVFMU_SIM_RUN_PLAN_H

#include <optional>
#include <string>
#include <vector>

#include "fmu_files.h"
#include "fmu_library.h"
#include "model_description.h"
#include "simulation.h"
#include "step_grid.h"

// The command line's times, tolerance and limits, read against the model
// description; each refusal names the option.
double timeOption(const std::string& text, const char* option, std::optional<double> fallback, double last);
StepGrid experimentGrid(const SimOptions& options, const ModelDescription& model);
std::optional<double> toleranceOption(const SimOptions& options, const ModelDescription& model);
std::optional<double> timeoutOption(const SimOptions& options);
UnpackLimits unpackLimits(const SimOptions& options);

// The FMI functions a run needs beyond the ones every run calls, by the
// types it sets and reads.
void checkTypedFunctions(const FmuFunctions& fmi, const std::string& shownPath,
                         const std::vector<const ModelVariable*>& used);

// The FMU's jars, then --classpath.
std::string joinClassPath(const FmuFiles& fmu, const SimOptions& options);

#endif
