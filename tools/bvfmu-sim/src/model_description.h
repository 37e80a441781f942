#ifndef BVFMU_SIM_MODEL_DESCRIPTION_H
#define BVFMU_SIM_MODEL_DESCRIPTION_H

#include <optional>
#include <string>
#include <vector>

#include "fmi2TypesPlatform.h"

enum class Causality { Parameter, CalculatedParameter, Input, Output, Local, Independent };
enum class VariableType { Real, Integer, Boolean, String, Enumeration };

struct ModelVariable {
    std::string name;
    fmi2ValueReference valueReference = 0;
    Causality causality = Causality::Local;
    std::string variability; // as written, "continuous" when absent
    VariableType type = VariableType::Real;
    std::optional<double> start; // Real start values only
};

struct DefaultExperiment {
    std::optional<double> startTime;
    std::optional<double> stopTime;
    std::optional<double> stepSize;
};

struct ModelDescription {
    std::string fmiVersion;
    std::string modelName;
    std::string guid;
    std::string modelIdentifier; // of the CoSimulation element
    bool canHandleVariableStepSize = false;
    DefaultExperiment experiment;
    std::vector<ModelVariable> variables;
};

// Reads and checks the model description text; `source` names it in
// messages. Throws Failure(ExitBadFmu) on anything that cannot be simulated.
ModelDescription parseModelDescription(const std::string& xml, const std::string& source);

const ModelVariable* findVariable(const ModelDescription& model, const std::string& name);

const char* causalityName(Causality causality);
const char* typeName(VariableType type);

#endif
