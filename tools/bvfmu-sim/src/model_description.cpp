/*
 * Turns the XML text of an FMI 2.0 model description into a ModelDescription and answers questions
 * about the result. parseModelDescription checks the root element, version, names and
 * co-simulation support first, then collects the default experiment, the enumeration types and the
 * variables, each variable through readVariable. The first problem found ends the reading through
 * fail with ExitBadFmu, so a returned model has passed each check here. The lookups and the rules
 * on initial values work on that finished model and keep no state of their own. Two small tables
 * translate between XML words and enum values in both directions.
 */
#include "model_description.h"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <set>

#include <tinyxml2.h>

#include "failure.h"
#include "text.h"

namespace {

struct NamedCausality {
    const char* name;
    Causality causality;
};
// readVariable searches this table by name and causalityName by value. An enum value without a row
// here would be refused when read and shown as "?" when printed.
const NamedCausality causalities[] = {
    {"parameter", Causality::Parameter},   {"calculatedParameter", Causality::CalculatedParameter},
    {"input", Causality::Input},           {"output", Causality::Output},
    {"local", Causality::Local},           {"independent", Causality::Independent},
};

struct NamedType {
    const char* element;
    VariableType type;
};
// The order matters: readVariable tries the element names from top to bottom and takes the first
// one present, whatever the order of the children in the XML.
const NamedType types[] = {
    {"Real", VariableType::Real},       {"Integer", VariableType::Integer},
    {"Boolean", VariableType::Boolean}, {"String", VariableType::String},
    {"Enumeration", VariableType::Enumeration},
};

bool oneOf(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (text == name) {
            return true;
        }
    }
    return false;
}

// An absent attribute gives an empty result, while one that is present but unreadable ends in
// fail. Callers can therefore treat an empty result as "not given" and fall back to a default.
std::optional<double> realAttribute(const tinyxml2::XMLElement* element, const char* attribute,
                                    const std::string& where)
{
    const char* text = element->Attribute(attribute);
    if (text == nullptr) {
        return std::nullopt;
    }
    const auto value = parseReal(text);
    if (!value) {
        fail(ExitBadFmu, where + ": " + attribute + "=\"" + shown(text) + "\" is not a number");
    }
    return value;
}

ModelVariable readVariable(const tinyxml2::XMLElement* element, const std::string& source)
{
    ModelVariable variable;
    const char* name = element->Attribute("name");
    // The name is checked first because every later message about this variable quotes it through
    // `where`.
    if (name == nullptr || *name == '\0') {
        fail(ExitBadFmu, source + ": a ScalarVariable has no name");
    }
    variable.name = name;
    const std::string where = source + ": variable '" + shown(variable.name) + "'";

    const char* reference = element->Attribute("valueReference");
    if (reference == nullptr) {
        fail(ExitBadFmu, where + " has no valid valueReference");
    }
    // The text goes through parseValueReference so that a number beyond 32 bits is refused and not
    // wrapped: 4294967296 fails here, while 4294967295 is accepted.
    const auto number = parseValueReference(reference);
    if (!number) {
        fail(ExitBadFmu, where + ": valueReference=\"" + shown(reference) +
                             "\" is not an unsigned 32-bit number");
    }
    variable.valueReference = *number;

    const char* causality = element->Attribute("causality");
    // Without the attribute the variable keeps Causality::Local, the initial value of the struct's
    // member.
    if (causality != nullptr) {
        bool known = false;
        for (const auto& entry : causalities) {
            if (std::strcmp(entry.name, causality) == 0) {
                variable.causality = entry.causality;
                known = true;
            }
        }
        if (!known) {
            fail(ExitBadFmu, where + " has an unknown causality '" + shown(causality) + "'");
        }
    }
    const char* variability = element->Attribute("variability");
    // The default is filled in before the check, so later code can compare the text without asking
    // whether the attribute was there.
    variable.variability = variability != nullptr ? variability : "continuous";
    if (!oneOf(variable.variability, {"constant", "fixed", "tunable", "discrete", "continuous"})) {
        fail(ExitBadFmu, where + " has an unknown variability '" + shown(variable.variability) + "'");
    }
    const char* initial = element->Attribute("initial");
    variable.initial = initial != nullptr ? initial : "";
    // The test is on the pointer, not on the text. An absent attribute is stored as "" and tells
    // effectiveInitial to use the default, whereas initial="" written in the XML is refused.
    if (initial != nullptr && !oneOf(variable.initial, {"exact", "approx", "calculated"})) {
        fail(ExitBadFmu, where + " has an unknown initial '" + shown(variable.initial) + "'");
    }

    const tinyxml2::XMLElement* typed = nullptr;
    for (const auto& entry : types) {
        if (const auto* child = element->FirstChildElement(entry.element)) {
            typed = child;
            variable.type = entry.type;
            break;
        }
    }
    if (typed == nullptr) {
        fail(ExitBadFmu, where + " has no type element (Real, Integer, Boolean, String, Enumeration)");
    }
    if (const char* declared = typed->Attribute("declaredType")) {
        variable.declaredType = declared;
    }
    if (const char* start = typed->Attribute("start")) {
        variable.startText = start;
        // The start text has to fit the variable's type. Integer and Enumeration share the last
        // branch, so an enumeration's start must be a number here and not an item name. Any text
        // will do for a String, even an empty one.
        const bool valid = variable.type == VariableType::Real      ? parseReal(start).has_value()
                           : variable.type == VariableType::Boolean ? parseBoolean(start).has_value()
                           : variable.type == VariableType::String  ? true
                                                                     : parseInteger(start).has_value();
        if (!valid) {
            fail(ExitBadFmu, where + ": start=\"" + shown(start) + "\" is not " +
                                 (variable.type == VariableType::Real ? "a number"
                                  : variable.type == VariableType::Boolean ? "true or false"
                                                                           : "an integer"));
        }
    }
    if (variable.type == VariableType::Real) {
        // The same text has passed parseReal a few lines above, so this call cannot fail. It only
        // stores the number next to the text.
        variable.start = realAttribute(typed, "start", where);
        if (const char* unit = typed->Attribute("unit")) {
            variable.unit = unit;
        }
    }
    return variable;
}

} // namespace

ModelDescription parseModelDescription(const std::string& xml, const std::string& source)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        const char* detail = document.ErrorStr();
        fail(ExitBadFmu, source + " does not parse: " + (detail != nullptr ? detail : "XML error"));
    }
    const auto* root = document.RootElement();
    // A document that holds nothing but comments or a declaration parses without error and has no
    // root element, hence the null test before the name is compared.
    if (root == nullptr || std::strcmp(root->Name(), "fmiModelDescription") != 0) {
        fail(ExitBadFmu, source + ": the root element is not fmiModelDescription");
    }

    ModelDescription model;
    const char* version = root->Attribute("fmiVersion");
    model.fmiVersion = version != nullptr ? version : "";
    // The comparison is with the exact text, so "2.0.1" is refused just as "3.0" is. A missing
    // attribute has become "" and is refused too.
    if (model.fmiVersion != "2.0") {
        fail(ExitBadFmu, source + ": fmiVersion is '" + shown(model.fmiVersion) +
                             "'; bvfmu-sim runs FMI 2.0 FMUs only");
    }
    const char* modelName = root->Attribute("modelName");
    const char* guid = root->Attribute("guid");
    if (modelName == nullptr || *modelName == '\0' || guid == nullptr || *guid == '\0') {
        fail(ExitBadFmu, source + ": fmiModelDescription lacks modelName or guid");
    }
    model.modelName = modelName;
    model.guid = guid;

    const auto* coSimulation = root->FirstChildElement("CoSimulation");
    if (coSimulation == nullptr) {
        fail(ExitBadFmu, source + ": the FMU does not support co-simulation (no CoSimulation element)");
    }
    const char* identifier = coSimulation->Attribute("modelIdentifier");
    if (identifier == nullptr || *identifier == '\0') {
        fail(ExitBadFmu, source + ": the CoSimulation element has no modelIdentifier");
    }
    model.modelIdentifier = identifier;
    if (!isCIdentifier(model.modelIdentifier)) {
        fail(ExitBadFmu, source + ": modelIdentifier '" + shown(model.modelIdentifier) +
                             "' is not a C identifier (letters, digits and '_', not starting with a digit)");
    }
    // A missing or unreadable attribute counts as false, which is the cautious reading: the step
    // size is then taken as fixed.
    model.canHandleVariableStepSize =
        coSimulation->BoolAttribute("canHandleVariableCommunicationStepSize", false);

    // Without this element all four values stay empty. The numbers are only read here, and nothing
    // compares the stop time with the start time.
    if (const auto* experiment = root->FirstChildElement("DefaultExperiment")) {
        const std::string where = source + ": DefaultExperiment";
        model.experiment.startTime = realAttribute(experiment, "startTime", where);
        model.experiment.stopTime = realAttribute(experiment, "stopTime", where);
        model.experiment.stepSize = realAttribute(experiment, "stepSize", where);
        model.experiment.tolerance = realAttribute(experiment, "tolerance", where);
    }

    if (const auto* definitions = root->FirstChildElement("TypeDefinitions")) {
        for (const auto* simple = definitions->FirstChildElement("SimpleType"); simple != nullptr;
             simple = simple->NextSiblingElement("SimpleType")) {
            const auto* enumeration = simple->FirstChildElement("Enumeration");
            const char* typeName = simple->Attribute("name");
            // Simple types of other kinds, such as Real, are passed over without an error, and so
            // is an enumeration without a name, which no variable could refer to.
            if (enumeration == nullptr || typeName == nullptr) {
                continue;
            }
            EnumerationType type;
            type.name = typeName;
            for (const auto* item = enumeration->FirstChildElement("Item"); item != nullptr;
                 item = item->NextSiblingElement("Item")) {
                const char* itemName = item->Attribute("name");
                const char* value = item->Attribute("value");
                // A missing value and one that is no integer both become an empty number, so a
                // single test below covers them.
                const auto number = value != nullptr ? parseInteger(value) : std::nullopt;
                if (itemName == nullptr || !number) {
                    fail(ExitBadFmu, source + ": an Item of Enumeration type '" + shown(type.name) +
                                         "' has no name or no integer value");
                }
                type.items.push_back({itemName, *number});
            }
            model.enumerations.push_back(std::move(type));
        }
    }

    std::set<std::string> names;
    if (const auto* list = root->FirstChildElement("ModelVariables")) {
        for (const auto* element = list->FirstChildElement("ScalarVariable"); element != nullptr;
             element = element->NextSiblingElement("ScalarVariable")) {
            auto variable = readVariable(element, source);
            // The set exists only to notice a repeated name without searching all earlier
            // variables again. The name is copied into it before the variable is moved into the
            // model. This check is what lets findVariable stop at its first match.
            if (!names.insert(variable.name).second) {
                fail(ExitBadFmu, source + ": variable '" + shown(variable.name) + "' is defined twice");
            }
            model.variables.push_back(std::move(variable));
        }
    }
    return model;
}

// Returns a pointer into model.variables, or null for an unknown name. The pointer is good only
// while the model lives and its list of variables is not changed. The search is linear, so looking
// up many names in a large model adds up.
const ModelVariable* findVariable(const ModelDescription& model, const std::string& name)
{
    for (const auto& variable : model.variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

std::optional<int> enumerationItemValue(const ModelDescription& model, const ModelVariable& variable,
                                        const std::string& itemName)
{
    // Types are matched by the name the variable declares. If the type lacks the item, the search
    // goes on to any further type of the same name before it gives up.
    for (const auto& type : model.enumerations) {
        if (type.name != variable.declaredType) {
            continue;
        }
        for (const auto& item : type.items) {
            if (item.name == itemName) {
                return item.value;
            }
        }
    }
    return std::nullopt;
}

const char* causalityName(Causality causality)
{
    for (const auto& entry : causalities) {
        if (entry.causality == causality) {
            return entry.name;
        }
    }
    return "?";
}

const char* typeName(VariableType type)
{
    for (const auto& entry : types) {
        if (entry.type == type) {
            return entry.element;
        }
    }
    return "?";
}

// A written attribute wins. Otherwise the causality decides, and for outputs and locals the
// variability as well: a local that is "constant" gives "exact", a "continuous" one gives
// "calculated".
std::string effectiveInitial(const ModelVariable& variable)
{
    if (!variable.initial.empty()) {
        return variable.initial;
    }
    switch (variable.causality) {
    case Causality::Parameter: return "exact";
    case Causality::CalculatedParameter: return "calculated";
    case Causality::Input:
    case Causality::Independent: return "";
    case Causality::Output:
    case Causality::Local: return variable.variability == "constant" ? "exact" : "calculated";
    }
    return "";
}

bool isCIdentifier(const std::string& text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
        return false;
    }
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are refused before isalnum is asked, since some locales count them as
        // letters. The unsigned value is needed because isalnum is undefined for negative
        // arguments.
        if (byte >= 0x80 || (std::isalnum(byte) == 0 && ch != '_')) {
            return false;
        }
    }
    return true;
}

std::optional<fmi2ValueReference> parseValueReference(const char* text)
{
    std::string_view word = trim(text);
    if (!word.empty() && word[0] == '+') {
        word.remove_prefix(1);
    }
    if (word.empty()) {
        return std::nullopt;
    }
    // Leading zeros go first so that the length test below counts significant digits only. One
    // digit is left standing, so "+007" becomes "7" and "000" becomes "0".
    while (word.size() > 1 && word[0] == '0') {
        word.remove_prefix(1);
    }
    // The largest 32-bit number, 4294967295, has ten digits. Stopping longer text here also keeps
    // the sum below from overflowing, as ten digits fit easily into 64 bits.
    if (word.size() > 10) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (const char ch : word) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned long long>(ch - '0');
    }
    if (value > 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    return static_cast<fmi2ValueReference>(value);
}

std::string whyNotSettableBeforeInitialization(const ModelVariable& variable)
{
    // Constants have to be ruled out first. An output with variability "constant" has the
    // effective initial "exact" and would otherwise pass the next test as settable.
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
    // The text continues a sentence that the caller begins with the variable. A continuous local
    // without an initial attribute gives "has causality local and initial calculated; ...".
    return std::string("has causality ") + causalityName(variable.causality) + " and initial " + initial +
           "; before initialization FMI 2.0 lets a host set only inputs and variables with initial "
           "exact or approx";
}
