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
    std::string initial;               // as written, empty when absent
    std::optional<double> start;       // Real start values only
    std::optional<std::string> startText; // the start attribute of any type, as written
    std::string unit;                  // Real unit, empty when absent
    std::string declaredType;          // empty when absent
};

struct EnumerationItem {
    std::string name;
    int value = 0;
};

// An Enumeration SimpleType of the TypeDefinitions.
struct EnumerationType {
    std::string name;
    std::vector<EnumerationItem> items;
};

// The initial attribute's value, or the default FMI 2.0 gives it for the
// variable's causality and variability: "exact", "approx", "calculated", or
// "" for inputs and the independent variable, which have none.
std::string effectiveInitial(const ModelVariable& variable);

// What FMI 2.0 lets a host set before initialization (after instantiation
// or in initialization mode): a variable that is not constant and is an
// input or has initial exact or approx. Empty when it may be set; otherwise
// the rule it breaks, as a message ends.
std::string whyNotSettableBeforeInitialization(const ModelVariable& variable);

struct DefaultExperiment {
    std::optional<double> startTime;
    std::optional<double> stopTime;
    std::optional<double> stepSize;
    std::optional<double> tolerance;
};

struct ModelDescription {
    std::string fmiVersion;
    std::string modelName;
    std::string guid;
    std::string modelIdentifier; // of the CoSimulation element
    bool canHandleVariableStepSize = false;
    DefaultExperiment experiment;
    std::vector<ModelVariable> variables;
    std::vector<EnumerationType> enumerations;
};

// Reads and checks the model description text; `source` names it in
// messages. Throws Failure(ExitBadFmu) on anything that cannot be simulated,
// and before anything is loaded on a modelIdentifier that is no C identifier
// (it names the binary: "../x" would reach outside the FMU).
ModelDescription parseModelDescription(const std::string& xml, const std::string& source);

const ModelVariable* findVariable(const ModelDescription& model, const std::string& name);

// The value of an Enumeration variable's item by name, when its declared
// type has such an item.
std::optional<int> enumerationItemValue(const ModelDescription& model, const ModelVariable& variable,
                                        const std::string& itemName);

const char* causalityName(Causality causality);
const char* typeName(VariableType type);

// A C identifier: a letter or '_', then letters, digits and '_'.
bool isCIdentifier(const std::string& text);

// An unsigned 32-bit decimal number, optionally with a '+' and blanks
// around it, as the XML schema's unsignedInt allows.
std::optional<fmi2ValueReference> parseValueReference(const char* text);

#endif
