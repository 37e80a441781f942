/*
 * Turns texts into typed values for FMU variables and picks the variables a run records. Start
 * values and --set assignments both go through parseValue, which fills a TypedValue that points at
 * its ModelVariable, so the model has to outlive the lists returned here. A bad --set or --record
 * ends in fail with ExitUsage, whereas startValues relies on texts checked earlier.
 * setInInitializationMode then sorts values into the two phases in which they are set.
 */
#include "run_values.h"

#include "failure.h"
#include "text.h"

std::string typeArticle(VariableType type)
{
    const std::string name = typeName(type);
    return (name[0] == 'I' || name[0] == 'E' ? "an " : "a ") + name;
}

const char* expectedText(VariableType type)
{
    switch (type) {
    case VariableType::Real: return "a number";
    case VariableType::Integer: return "an integer";
    case VariableType::Enumeration: return "an integer or an item name of its type";
    case VariableType::Boolean: return "true, false, 1 or 0";
    case VariableType::String: return "a text without a NUL character (an FMI text ends at one)";
    }
    // The switch has no default case, so a compiler that warns about unhandled enumerators can
    // point out a new type; this line serves a value outside the enumeration.
    return "?";
}

// Reads `text` as a value of the variable's type (an Enumeration's also by
// item name); false when it is none.
bool parseValue(const ModelDescription& model, const ModelVariable& variable, const std::string& text,
                TypedValue& value)
{
    value.variable = &variable;
    switch (variable.type) {
    case VariableType::Real: {
        const auto real = parseReal(text);
        // A text that is no number still stores 0.0, so only the returned flag tells it from a
        // real '0'.
        value.real = real.value_or(0.0);
        return real.has_value();
    }
    case VariableType::Integer:
    case VariableType::Enumeration: {
        auto integer = parseInteger(text);
        // The number is tried first, so for an Enumeration the text '2' means the value 2 even if
        // an item bears that name.
        if (!integer && variable.type == VariableType::Enumeration) {
            integer = enumerationItemValue(model, variable, std::string(trim(text)));
        }
        value.integer = integer.value_or(0);
        return integer.has_value();
    }
    case VariableType::Boolean: {
        const auto boolean = parseBoolean(text);
        // Booleans share the integer field with Integer and Enumeration: 'true' stores fmi2True,
        // and a text that does not parse stores fmi2False.
        value.integer = boolean.value_or(false) ? fmi2True : fmi2False;
        return boolean.has_value();
    }
    case VariableType::String:
        // fmi2String is a C string: a NUL would cut the text without a word.
        value.text = text;
        return text.find('\0') == std::string::npos;
    }
    return false;
}


// Inputs are set in initialization mode; everything else FMI lets a host
// set before initialization is set before fmi2EnterInitializationMode,
// the only time a variable with initial approx may be set.
bool setInInitializationMode(const ModelVariable& variable) { return variable.causality == Causality::Input; }

std::vector<TypedValue> startValues(const ModelDescription& model)
{
    std::vector<TypedValue> values;
    // By reference, because parseValue keeps the address of `variable`: a loop copy would leave
    // each value with a dangling pointer.
    for (const auto& variable : model.variables) {
        const bool parameterOrInput =
            variable.causality == Causality::Parameter || variable.causality == Causality::Input;
        if (parameterOrInput && variable.startText && whyNotSettableBeforeInitialization(variable).empty()) {
            TypedValue value;
            parseValue(model, variable, *variable.startText, value); // checked when the description was read
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::vector<TypedValue> commandLineValues(const SimOptions& options, const ModelDescription& model)
{
    // The values stay in command-line order, and a name given twice yields two entries.
    std::vector<TypedValue> values;
    for (const auto& text : options.assignments) {
        const auto assignment = parseAssignment(text);
        if (!assignment) {
            fail(ExitUsage, "--set '" + shown(text) + "': expected NAME=VALUE");
        }
        const auto* variable = findVariable(model, assignment->name);
        if (variable == nullptr) {
            fail(ExitUsage, "--set " + shown(text) + ": the model has no variable '" + shown(assignment->name) + "'" +
                                didYouMean(model, assignment->name));
        }
        // An empty reason means the variable may be set; otherwise the text follows the variable's
        // name in the message and has to read on from it.
        const std::string why = whyNotSettableBeforeInitialization(*variable);
        if (!why.empty()) {
            fail(ExitUsage, "--set " + shown(text) + ": '" + shown(variable->name) + "' " + why);
        }
        TypedValue value;
        if (!parseValue(model, *variable, assignment->value, value)) {
            fail(ExitUsage, "--set " + shown(text) + ": '" + shown(assignment->value) + "' is not " +
                                expectedText(variable->type) + " (" + shown(variable->name) + " is " +
                                typeArticle(variable->type) + " variable)");
        }
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<const ModelVariable*> recordedVariables(const SimOptions& options, const ModelDescription& model,
                                                    bool& fellBack)
{
    // Holds pointers into model.variables. With --record the order is the option's, and a repeated
    // name yields a repeated entry.
    std::vector<const ModelVariable*> recorded;
    fellBack = false;
    if (options.record.empty()) {
        for (const auto& variable : model.variables) {
            if (variable.causality == Causality::Output) {
                recorded.push_back(&variable);
            }
        }
        if (!recorded.empty()) {
            return recorded;
        }
        // A time-only file would say nothing: what the FMU computes is in
        // its other variables.
        fellBack = true;
        for (const auto& variable : model.variables) {
            const bool parameter =
                variable.causality == Causality::Parameter || variable.causality == Causality::CalculatedParameter;
            // The independent variable is left out because the results have their own time column.
            if (!parameter && variable.causality != Causality::Independent && variable.variability != "constant") {
                recorded.push_back(&variable);
            }
        }
        return recorded;
    }
    for (const auto& name : options.record) {
        const auto* variable = findVariable(model, name);
        if (variable == nullptr) {
            fail(ExitUsage, "--record " + shown(name) + ": the model has no variable '" + shown(name) + "'" +
                                didYouMean(model, name));
        }
        recorded.push_back(variable);
    }
    return recorded;
}
