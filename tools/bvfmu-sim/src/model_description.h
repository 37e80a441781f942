#ifndef BVFMU_SIM_MODEL_DESCRIPTION_H
#define BVFMU_SIM_MODEL_DESCRIPTION_H

#include <optional>
#include <string>
#include <vector>

#include "description_reader.h"
#include "fmi2TypesPlatform.h"

// The model description as a run and `plot` use it: typed, from what
// readDescription read, once the rules found nothing that blocks a run.

enum class Causality { Parameter, CalculatedParameter, Input, Output, Local, Independent };
enum class VariableType { Real, Integer, Boolean, String, Enumeration };

struct ModelVariable {
    std::string name;
    fmi2ValueReference valueReference = 0;
    Causality causality = Causality::Local;
    std::string variability; // as written; else continuous for Real, discrete for the rest
    VariableType type = VariableType::Real;
    std::string initial;                  // as written, empty when absent
    std::optional<double> start;          // Real start values only
    std::optional<std::string> startText; // the start attribute of any type, as written
    std::string unit;                     // the variable's, else its declared type's; empty: none
    std::string declaredType;             // empty when absent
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

// What FMI 2.0 lets a host set between steps: inputs, and parameters with
// variability tunable.
bool settableDuringSteps(const ModelVariable& variable);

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
    std::vector<std::string> logCategories; // the names of <LogCategories>
    std::string timeUnit;                   // the independent variable's unit; empty: none declared
};

// The typed view of a description the rules let a run use.
ModelDescription modelDescriptionOf(const ReadDescription& description);

// Reads the model description text and applies every rule; `source` names
// the FMU in messages. Throws Failure(ExitBadFmu) on the first problem that
// blocks a run: before anything is loaded, a modelIdentifier that is no C
// identifier (it names the binary: "../x" would reach outside the FMU).
ModelDescription parseModelDescription(const std::string& xml, const std::string& source);

const ModelVariable* findVariable(const ModelDescription& model, const std::string& name);

// The value of an Enumeration variable's item by name, when its declared
// type has such an item; the item's name by value.
std::optional<int> enumerationItemValue(const ModelDescription& model, const ModelVariable& variable,
                                        const std::string& itemName);
const EnumerationType* enumerationTypeOf(const ModelDescription& model, const ModelVariable& variable);

const char* causalityName(Causality causality);
const char* typeName(VariableType type);

// The name among `candidates` nearest to an unknown `name` (by edit
// distance, case counting little), when one is near enough to be a typing
// slip; empty otherwise.
std::string nearestName(const std::string& name, const std::vector<std::string>& candidates);

// " (did you mean 'x'?)" for the nearest variable name, else "".
std::string didYouMean(const ModelDescription& model, const std::string& name);

#endif
