#ifndef BVFMU_SIM_INFO_H
#define BVFMU_SIM_INFO_H

#include <string>

#include "validate.h"

// The summary `bvfmu-sim info` prints: the model, its generation tool and
// FMI version, the platforms under binaries/, the default experiment and a
// table of the variables (name, causality, variability, type, start, unit,
// description). Texts from the FMU are shown with control characters
// escaped. Throws Failure(ExitBadFmu) when there is no model description
// that parses.
std::string describeFmu(const FmuContents& fmu);

#endif
