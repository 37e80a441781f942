#ifndef BVFMU_SIM_RUN_VALUES_H
#define BVFMU_SIM_RUN_VALUES_H

#include <string>
#include <vector>

#include "model_description.h"
#include "run_instance.h"
#include "simulation.h"

// Values of any type from texts (--set, input files, start values) and the
// variables a run records.

// "a number", "an integer", ... as a refusal names what was expected.
const char* expectedText(VariableType type);
std::string typeArticle(VariableType type);

// Reads `text` as a value of the variable's type (an Enumeration's also by
// item name); false when it is none.
bool parseValue(const ModelDescription& model, const ModelVariable& variable, const std::string& text,
                TypedValue& value);

// Inputs are set in initialization mode; everything else FMI lets a host
// set before initialization is set before fmi2EnterInitializationMode,
// the only time a variable with initial approx may be set.
bool setInInitializationMode(const ModelVariable& variable);

std::vector<TypedValue> startValues(const ModelDescription& model);
std::vector<TypedValue> commandLineValues(const SimOptions& options, const ModelDescription& model);

// --record's variables, else every output; an FMU without outputs records
// its variables that are neither parameters nor constants, and
// `fellBack` says so.
std::vector<const ModelVariable*> recordedVariables(const SimOptions& options, const ModelDescription& model,
                                                    bool& fellBack);

#endif
