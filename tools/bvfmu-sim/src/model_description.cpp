/*
 * Turns the XML elements gathered in a ReadDescription into a typed ModelDescription and answers
 * questions about the result. parseModelDescription is the entry for raw text: it reads, applies
 * the rules, fails on the first blocking problem and only then builds the model. That order
 * matters because modelDescriptionOf reports nothing itself; it puts defaults in place of values
 * it cannot read. The finished model holds copies, so it does not depend on the XML, but the
 * lookups return pointers into its vectors and those end with the model. The remaining functions
 * decide which variables a host may set and find the closest name for a mistyped one.
 */
#include "model_description.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <tinyxml2.h>

#include "description_rules.h"
#include "failure.h"
#include "text.h"

using tinyxml2::XMLElement;

namespace {

// The names FMI 2.0 writes for an enum's values.
template <typename Value>
struct Named {
    const char* name;
    Value value;
};

// Read in both directions: from attribute text to value, and from value back to text for messages
// and for findCombination. A changed spelling here therefore affects parsing and the default of
// initial alike.
const Named<Causality> causalities[] = {
    {"parameter", Causality::Parameter},   {"calculatedParameter", Causality::CalculatedParameter},
    {"input", Causality::Input},           {"output", Causality::Output},
    {"local", Causality::Local},           {"independent", Causality::Independent},
};

const Named<VariableType> types[] = {
    {"Real", VariableType::Real},       {"Integer", VariableType::Integer},
    {"Boolean", VariableType::Boolean}, {"String", VariableType::String},
    {"Enumeration", VariableType::Enumeration},
};

// The array is taken by reference so that N is deduced and the loop needs no end marker. The match
// is exact, case included; an unlisted name gives `otherwise` without any report.
template <typename Value, std::size_t N>
Value valueNamed(const Named<Value> (&table)[N], const std::string& name, Value otherwise)
{
    for (const auto& entry : table) {
        if (name == entry.name) {
            return entry.value;
        }
    }
    return otherwise;
}

// The pointer refers to a string literal, so callers may keep it. "?" comes back only for a value
// its table does not list.
template <typename Value, std::size_t N>
const char* nameOf(const Named<Value> (&table)[N], Value value)
{
    for (const auto& entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return "?";
}

// Accepts a null element, which lets callers pass the result of FirstChildElement unchecked. A
// missing attribute and an empty one both come back as an empty string.
std::string text(const XMLElement* element, const char* attribute)
{
    const char* value = element != nullptr ? element->Attribute(attribute) : nullptr;
    return value != nullptr ? value : "";
}

// Unlike text(), this needs an element that is not null.
std::optional<double> number(const XMLElement* element, const char* attribute)
{
    const char* value = element->Attribute(attribute);
    return value != nullptr ? parseXmlDouble(value) : std::nullopt;
}

// A variable is spread over two elements: `element` carries initial, while `typed` carries start
// and declaredType. `typed` is dereferenced and must not be null.
ModelVariable typedVariable(const ReadVariable& read)
{
    ModelVariable variable;
    variable.name = read.name;
    variable.valueReference = read.valueReference.value_or(0);
    variable.causality = valueNamed(causalities, read.causality, Causality::Local);
    variable.type = valueNamed(types, read.type, VariableType::Real);
    variable.variability = read.variability;
    variable.initial = text(read.element, "initial");
    // The text is kept for a start value of any type, the number for Real alone: an Integer with
    // start="3" gets startText "3" and no start.
    if (const char* start = read.typed->Attribute("start")) {
        variable.startText = start;
        if (variable.type == VariableType::Real) {
            variable.start = parseXmlDouble(start);
        }
    }
    variable.unit = read.unit;
    variable.declaredType = text(read.typed, "declaredType");
    return variable;
}

// Edits that turn a into b: a character inserted, removed, replaced or two
// neighbours swapped; letters that differ only in case cost nothing.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold for bytes above 0x7f.
    const auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // d[i][j] is the distance between the first i characters of a and the first j of b. The table
    // grows with the product of both lengths, so nearestName limits them before it calls.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        for (std::size_t j = 0; j <= b.size(); ++j) {
            // Against an empty prefix the only way is to insert or remove each character, hence i
            // + j.
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            const std::size_t replace = d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
            // Swapped neighbours count as one edit: for "ab" and "ba" the line above gives 2, and
            // d[0][0] + 1 lowers it to 1. The tests on i and j keep the indices minus 2 in range.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

// The root element must exist. CoSimulation, DefaultExperiment and LogCategories may be absent and
// then leave empty fields or defaults.
ModelDescription modelDescriptionOf(const ReadDescription& description)
{
    ModelDescription model;
    const auto* root = description.root;
    model.fmiVersion = text(root, "fmiVersion");
    model.modelName = text(root, "modelName");
    model.guid = text(root, "guid");
    const auto* coSimulation = root->FirstChildElement("CoSimulation");
    model.modelIdentifier = text(coSimulation, "modelIdentifier");
    model.canHandleVariableStepSize =
        parseBoolean(text(coSimulation, "canHandleVariableCommunicationStepSize")).value_or(false);
    if (const auto* experiment = root->FirstChildElement("DefaultExperiment")) {
        model.experiment.startTime = number(experiment, "startTime");
        model.experiment.stopTime = number(experiment, "stopTime");
        model.experiment.stepSize = number(experiment, "stepSize");
        model.experiment.tolerance = number(experiment, "tolerance");
    }
    for (const auto& [name, type] : description.simpleTypes) {
        // The element's own name tells the kind of type; other kinds are left out, so a lookup
        // among the enumerations cannot find them.
        if (std::strcmp(type->Name(), "Enumeration") != 0) {
            continue;
        }
        EnumerationType enumeration;
        enumeration.name = name;
        for (const auto* item = type->FirstChildElement("Item"); item != nullptr;
             item = item->NextSiblingElement("Item")) {
            enumeration.items.push_back({text(item, "name"), parseInteger(text(item, "value")).value_or(0)});
        }
        model.enumerations.push_back(std::move(enumeration));
    }
    if (const auto* list = root->FirstChildElement("LogCategories")) {
        for (const auto* category = list->FirstChildElement("Category"); category != nullptr;
             category = category->NextSiblingElement("Category")) {
            model.logCategories.push_back(text(category, "name"));
        }
    }
    for (const auto& read : description.variables) {
        model.variables.push_back(typedVariable(read));
        // Should several variables be independent, the last one sets the unit.
        if (read.causality == "independent") {
            model.timeUnit = read.unit;
        }
    }
    return model;
}

ModelDescription parseModelDescription(const std::string& xml, const std::string& source)
{
    const auto description = readDescription(xml);
    // Problems that do not block a run are passed over here without a message.
    for (const auto& problem : checkModelDescription(description)) {
        if (problem.blocksRun) {
            fail(ExitBadFmu, source + ": " + problem.where + ": " + problem.what);
        }
    }
    return modelDescriptionOf(description);
}

// Searches in order, so the first of two equal names wins. The pointer holds as long as
// model.variables is neither changed nor destroyed.
const ModelVariable* findVariable(const ModelDescription& model, const std::string& name)
{
    for (const auto& variable : model.variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

const EnumerationType* enumerationTypeOf(const ModelDescription& model, const ModelVariable& variable)
{
    for (const auto& type : model.enumerations) {
        if (type.name == variable.declaredType) {
            return &type;
        }
    }
    return nullptr;
}

// A variable without a known enumeration type and a type without such an item both give nullopt;
// the caller cannot tell them apart.
std::optional<int> enumerationItemValue(const ModelDescription& model, const ModelVariable& variable,
                                        const std::string& itemName)
{
    if (const auto* type = enumerationTypeOf(model, variable)) {
        for (const auto& item : type->items) {
            if (item.name == itemName) {
                return item.value;
            }
        }
    }
    return std::nullopt;
}

const char* causalityName(Causality causality) { return nameOf(causalities, causality); }

const char* typeName(VariableType type) { return nameOf(types, type); }

// The first entry of a combination's initials serves as the default. A pair of causality and
// variability without a combination gives an empty string.
std::string effectiveInitial(const ModelVariable& variable)
{
    if (!variable.initial.empty()) {
        return variable.initial;
    }
    const auto* combination = findCombination(causalityName(variable.causality), variable.variability);
    return combination != nullptr && !combination->initials.empty() ? combination->initials.front() : "";
}

std::string whyNotSettableBeforeInitialization(const ModelVariable& variable)
{
    // Must come first: a constant may have initial exact, which the next test would let through.
    if (variable.variability == "constant") {
        return "is a constant; FMI 2.0 lets a host set no constant";
    }
    const std::string initial = effectiveInitial(variable);
    if (variable.causality == Causality::Input || initial == "exact" || initial == "approx") {
        return "";
    }
    if (variable.causality == Causality::Independent) {
        return "is the independent variable; FMI 2.0 lets no host set it";
    }
    return std::string("has causality ") + causalityName(variable.causality) + " and initial " + initial +
           "; before initialization FMI 2.0 lets a host set only inputs and variables with initial "
           "exact or approx";
}

bool settableDuringSteps(const ModelVariable& variable)
{
    return variable.causality == Causality::Input ||
           (variable.causality == Causality::Parameter && variable.variability == "tunable");
}

// The number of edits allowed grows with the name: 1 for up to 5 characters, 2 for 6 to 8, and 3
// from 9 on.
std::string nearestName(const std::string& name, const std::vector<std::string>& candidates)
{
    std::string best;
    std::size_t bestDistance = 0;
    // A slip is a few characters in a name of some length, not a
    // different short name.
    const std::size_t most = std::max<std::size_t>(1, std::min<std::size_t>(3, name.size() / 3));
    // The distance is at least the difference in length: a name far longer
    // than any slip (a hostile field) costs nothing.
    for (const auto& candidate : candidates) {
        // The sizes are unsigned, so the smaller is subtracted from the larger to avoid wrapping
        // round.
        const std::size_t apart = name.size() > candidate.size() ? name.size() - candidate.size()
                                                                 : candidate.size() - name.size();
        if (apart > most || name.size() > 1000) {
            continue;
        }
        const std::size_t distance = editDistance(name, candidate);
        // Requiring fewer edits than the name has characters stops "x" from matching "y", where
        // everything would be replaced. It also rules out an empty candidate, so an empty `best`
        // reliably means none found yet. On a tie the earlier candidate stays.
        if (distance <= most && distance < name.size() && (best.empty() || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::string didYouMean(const ModelDescription& model, const std::string& name)
{
    std::vector<std::string> names;
    for (const auto& variable : model.variables) {
        names.push_back(variable.name);
    }
    const std::string nearest = nearestName(name, names);
    return nearest.empty() ? "" : " (did you mean '" + shown(nearest) + "'?)";
}
