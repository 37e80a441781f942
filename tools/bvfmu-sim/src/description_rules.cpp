/*
 * Checks a description that has been read against the FMI 2.0 rules and lists what breaks them,
 * each with its line. checkModelDescription hands one Report to the rules in turn, and they all
 * append to the same list. A problem either blocks a run or is just reported. A rule runs even if
 * an earlier one found problems, so it must cope with missing or malformed attributes. Within one
 * variable, checks stop early where going on would need a value that is absent or would report the
 * same fault again.
 */
#include "description_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <tinyxml2.h>

#include "text.h"

using tinyxml2::XMLElement;

namespace {

// Words outside these three tables are reported as unknown, before the causality and variability
// are looked up as a pair.
const char* const causalityNames[] = {"parameter", "calculatedParameter", "input", "output", "local",
                                      "independent"};
const char* const variabilityNames[] = {"constant", "fixed", "tunable", "discrete", "continuous"};
const char* const initialNames[] = {"exact", "approx", "calculated"};

std::string attributeIs(const char* attribute, const char* value)
{
    return std::string(attribute) + "=" + quoted(value);
}

// A missing attribute is no problem here; just text that is present and does not parse is. The
// prefix says whose attribute it is, and blocksRun is for values that a run needs.
void checkRealAttribute(const Report& report, const XMLElement* element, const char* attribute,
                        const std::string& prefix, bool blocksRun = false)
{
    const char* text = element->Attribute(attribute);
    if (text != nullptr && !parseXmlDouble(textOf(text))) {
        report.add(element, prefix + attributeIs(attribute, text) + " is not a number", blocksRun);
    }
}

void checkBooleanAttribute(const Report& report, const XMLElement* element, const char* attribute,
                           const std::string& prefix)
{
    const char* text = element->Attribute(attribute);
    if (text != nullptr && !parseBoolean(textOf(text))) {
        report.at(element, prefix + attributeIs(attribute, text) + " is not true or false");
    }
}

// Like checkRealAttribute, it accepts a missing attribute. Its problems do not block a run.
void checkUnsignedAttribute(const Report& report, const XMLElement* element, const char* attribute,
                            const std::string& prefix)
{
    const char* text = element->Attribute(attribute);
    if (text != nullptr && !parseUnsigned32(textOf(text))) {
        report.at(element, prefix + attributeIs(attribute, text) + " is not an unsigned 32-bit number");
    }
}

// min <= start <= max where they are given, on the variable or its type.
void checkRange(const ReadVariable& variable, const XMLElement* declared, const Report& report)
{
    // Integer and Enumeration are read as integers, so "1.5" gives no value for them.
    // checkTypeElement calls this for numeric types alone.
    const bool integral = variable.type != "Real";
    // Takes min and max from the variable first and from its declared type second, but start from
    // the variable alone. Text that does not parse gives no value, which skips the comparisons
    // that would need it.
    const auto number = [&](const char* attribute) -> std::optional<double> {
        const char* text = variable.typed->Attribute(attribute);
        if (text == nullptr && declared != nullptr && std::strcmp(attribute, "start") != 0) {
            text = declared->Attribute(attribute);
        }
        if (text == nullptr) {
            return std::nullopt;
        }
        if (integral) {
            const auto value = parseInteger(textOf(text));
            // A double holds every 32-bit integer exactly, so one comparison serves all numeric
            // types.
            return value ? std::optional<double>(*value) : std::nullopt;
        }
        return parseXmlDouble(textOf(text));
    };
    const auto min = number("min");
    const auto max = number("max");
    const auto start = number("start");
    // With a min above the max no start could fit, so only that is reported. Otherwise the bounds
    // count singly: a type with min 0 and max 10, a variable with max 5 and start 7 gives 7 > 5,
    // outside.
    if (min && max && *min > *max) {
        report.at(variable, "min is greater than max");
    } else if (start && ((min && *start < *min) || (max && *start > *max))) {
        report.at(variable, "start " + quoted(variable.typed->Attribute("start")) + " is outside min..max");
    }
}

// Expects a variable with a type element; checkVariable returns before this call when there is
// none. The checks are independent, so one variable can give several problems.
void checkTypeElement(const ReadDescription& description, const ReadVariable& variable, const Report& report)
{
    const auto* typed = variable.typed;
    const std::string& type = variable.type;
    // Set only when the declared type exists and has the variable's own type. Otherwise checkRange
    // would compare against bounds of another kind.
    const XMLElement* declared = nullptr;
    if (const char* declaredType = typed->Attribute("declaredType")) {
        const auto found = description.simpleTypes.find(declaredType);
        if (found == description.simpleTypes.end()) {
            report.at(variable, "declaredType " + quoted(declaredType) + " is not in TypeDefinitions");
        } else if (type != found->second->Name()) {
            report.at(variable, "declaredType " + quoted(declaredType) + " is of type " + found->second->Name() +
                                    ", the variable of type " + type);
        } else {
            declared = found->second;
        }
    } else if (type == "Enumeration") {
        report.at(variable, "type Enumeration needs a declaredType");
    }

    const char* start = typed->Attribute("start");
    if (start != nullptr) {
        // Stays true for a String, for which any text is a valid start.
        bool valid = true;
        if (type == "Real") {
            valid = parseXmlDouble(textOf(start)).has_value();
        } else if (type == "Integer" || type == "Enumeration") {
            valid = parseInteger(textOf(start)).has_value();
        } else if (type == "Boolean") {
            valid = parseBoolean(textOf(start)).has_value();
        }
        if (!valid) {
            // Blocks a run, unlike a start that is readable but out of range.
            report.blocking(variable, "start " + quoted(start) + " is not a valid " + type + " value");
        }
    }
    if (type == "Real") {
        for (const char* attribute : {"min", "max", "nominal"}) {
            checkRealAttribute(report, typed, attribute, "variable " + quoted(variable.name) + ": ");
        }
        for (const char* attribute : {"relativeQuantity", "unbounded", "reinit"}) {
            checkBooleanAttribute(report, typed, attribute, "variable " + quoted(variable.name) + ": ");
        }
        // Looks at the variable's own attribute alone. A unit inherited from the declared type is
        // checked once, at the type, by checkUnitsAndTypes.
        const char* unit = typed->Attribute("unit");
        if (unit != nullptr && description.units.count(unit) == 0) {
            report.at(variable, "unit " + quoted(unit) + " is not in UnitDefinitions");
        }
        if (const char* display = typed->Attribute("displayUnit")) {
            // Searches under the unit in effect, so a displayUnit may belong to a unit that comes
            // from the declared type.
            const auto found = description.units.find(variable.unit);
            bool known = false;
            if (found != description.units.end()) {
                for (const auto* item = found->second->FirstChildElement("DisplayUnit"); item != nullptr;
                     item = item->NextSiblingElement("DisplayUnit")) {
                    known = known || (item->Attribute("name") != nullptr &&
                                      std::strcmp(item->Attribute("name"), display) == 0);
                }
            }
            if (!known) {
                report.at(variable, "displayUnit " + quoted(display) + " is not a DisplayUnit of unit " +
                                        quoted(variable.unit));
            }
        }
        if (const char* derivative = typed->Attribute("derivative")) {
            const auto index = parseUnsigned32(textOf(derivative));
            // Indices count from 1, and the range must be tested before the subscript below. With
            // three variables, 1 to 3 pass and 0 and 4 are reported; index 2 is variables[1].
            if (!index || *index < 1 || *index > description.variables.size()) {
                report.at(variable, "derivative " + quoted(derivative) + " is not the index of a variable");
            } else if (description.variables[*index - 1].type != "Real") {
                report.at(variable, "derivative " + quoted(derivative) + " names a variable that is not Real");
            }
        }
    } else if (type == "Integer" || type == "Enumeration") {
        for (const char* attribute : {"min", "max"}) {
            const char* text = typed->Attribute(attribute);
            if (text != nullptr && !parseInteger(textOf(text))) {
                report.at(variable, attributeIs(attribute, text) + " is not a 32-bit integer");
            }
        }
    }
    if (type == "Real" || type == "Integer" || type == "Enumeration") {
        checkRange(variable, declared, report);
    }
}

// Goes from the name and the value reference, whose faults let the checks go on, to the type and
// the three classifying attributes, whose faults end them. The start value comes last because it
// depends on all of those.
void checkVariable(const ReadDescription& description, const ReadVariable& variable, const Report& report)
{
    const auto* element = variable.element;
    if (variable.name.empty()) {
        // Reported on the element, as there is no name to put in front of the message.
        report.blocking(element, "a ScalarVariable has no name");
    } else if (variable.name.find_first_of("\r\n\t") != std::string::npos) {
        report.at(variable, "the name holds a line break or tab");
    } else if (description.structuredNames && !isStructuredName(variable.name)) {
        report.at(variable, "not a name of variableNamingConvention 'structured' (e.g. a.b[1], "
                            "der(x), 'any text')");
    }
    const char* reference = element->Attribute("valueReference");
    if (reference == nullptr) {
        // Tells a missing reference from an unreadable one, which the reader stores alike as no
        // value.
        report.blocking(variable, "no valueReference");
    } else if (!variable.valueReference) {
        report.blocking(variable, "valueReference " + quoted(reference) + " is not an unsigned 32-bit number");
    }
    if (variable.typed == nullptr) {
        report.blocking(variable, "no type element (Real, Integer, Boolean, String or Enumeration)");
        // What follows reads attributes of the type element, which would be a null pointer here.
        return;
    }
    if (!isOneOf(variable.causality, causalityNames)) {
        report.blocking(variable, "unknown causality " + quoted(variable.causality));
        // Going on would report the unknown word a second time, as a combination that is not
        // allowed.
        return;
    }
    if (!isOneOf(variable.variability, variabilityNames)) {
        report.blocking(variable, "unknown variability " + quoted(variable.variability));
        return;
    }
    // Reads the attribute and not variable.initial, where the reader has already filled in a
    // default.
    const char* initial = element->Attribute("initial");
    if (initial != nullptr && !isOneOf(initial, initialNames)) {
        report.blocking(variable, "unknown initial " + quoted(initial));
        return;
    }
    // Reached by a written "continuous": the reader gives a typed variable that is not Real and
    // has no variability "discrete".
    if (variable.variability == "continuous" && variable.type != "Real") {
        report.at(variable, "type " + variable.type + " cannot be continuous (only Real can)");
    }
    const auto* combination = findCombination(variable.causality, variable.variability);
    if (combination == nullptr) {
        report.at(variable, "causality " + quoted(variable.causality) + " with variability " +
                                quoted(variable.variability) + " is not allowed");
        return;
    }
    // A default needs no check, since it comes from this same table entry.
    if (initial != nullptr) {
        const bool allowed = std::any_of(combination->initials.begin(), combination->initials.end(),
                                         [&](const char* value) { return std::strcmp(value, initial) == 0; });
        if (!allowed) {
            // The list stays empty for pairs that take no initial at all, such as input with
            // continuous, and the message then says that it must be absent.
            std::string choices;
            for (const char* value : combination->initials) {
                choices += (choices.empty() ? "" : ", ") + std::string(value);
            }
            report.at(variable, "initial=" + quoted(initial) + " is not allowed for causality " +
                                    quoted(variable.causality) + " with variability " +
                                    quoted(variable.variability) + " (" +
                                    (choices.empty() ? std::string("initial must be absent")
                                                     : "allowed: " + choices) +
                                    ")");
            return;
        }
    }
    const bool hasStart = variable.typed->Attribute("start") != nullptr;
    // Uses the initial in effect: parameter with fixed means exact and needs a start, while output
    // with continuous means calculated and must not have one. An input has no initial, so its
    // causality decides.
    const bool needsStart =
        variable.causality == "input" || variable.initial == "exact" || variable.initial == "approx";
    // Cannot hold together with needsStart: an independent variable is no input, and its table
    // entry allows no initial.
    const bool forbidsStart = variable.causality == "independent" || variable.initial == "calculated";
    if (needsStart && !hasStart) {
        report.at(variable, "a start value is required (causality " + quoted(variable.causality) +
                                (variable.initial.empty() ? "" : ", initial " + quoted(variable.initial)) + ")");
    } else if (forbidsStart && hasStart) {
        report.at(variable, "a start value is not allowed (" +
                                (variable.causality == "independent" ? std::string("causality 'independent'")
                                                                     : "initial 'calculated'") +
                                ")");
    }
    // Also reached after a problem with the start, so one pass shows the faults of the type
    // element as well.
    checkTypeElement(description, variable, report);
}

// Variables with the same value reference and base type are aliases of
// one value; FMI 2.0 allows them, but only one of a set may bring a start.

} // namespace

// Checks the root's attributes, the co-simulation and model-exchange elements and the default
// experiment. Expects a root named fmiModelDescription, which checkModelDescription has made sure
// of.
void checkRoot(const ReadDescription& description, const Report& report)
{
    const auto* root = description.root;
    const char* version = root->Attribute("fmiVersion");
    if (version == nullptr) {
        report.blocking(root, "fmiModelDescription has no fmiVersion");
    } else if (std::strcmp(version, "2.0") != 0) {
        report.blocking(root, "fmiVersion is " + quoted(version) + ", not '2.0'");
    }
    for (const char* attribute : {"modelName", "guid"}) {
        const char* value = root->Attribute(attribute);
        // A value of nothing but blanks counts as missing.
        if (value == nullptr || std::string(trim(textOf(value))).empty()) {
            report.blocking(root, std::string("fmiModelDescription has no ") + attribute);
        }
    }
    if (const char* convention = root->Attribute("variableNamingConvention")) {
        if (std::strcmp(convention, "flat") != 0 && std::strcmp(convention, "structured") != 0) {
            report.at(root, "variableNamingConvention is " + quoted(convention) +
                                ", not 'flat' or 'structured'");
        }
    }
    checkUnsignedAttribute(report, root, "numberOfEventIndicators", "");

    int coSimulations = 0;
    // Both kinds get the same checks, but a faulty identifier blocks a run for CoSimulation alone.
    for (const char* kind : {"CoSimulation", "ModelExchange"}) {
        int count = 0;
        for (const auto* element = root->FirstChildElement(kind); element != nullptr;
             element = element->NextSiblingElement(kind)) {
            // Exactly 2, so a third element does not repeat the message. The identifier and flags
            // of each element are checked all the same.
            if (++count == 2) {
                report.at(element, std::string("a second ") + kind + " element");
            }
            // The run loads the binary the CoSimulation identifier names.
            const bool blocksRun = std::strcmp(kind, "CoSimulation") == 0;
            const char* identifier = element->Attribute("modelIdentifier");
            if (identifier == nullptr) {
                report.add(element, std::string(kind) + " has no modelIdentifier", blocksRun);
            } else if (!isCIdentifier(identifier)) {
                report.add(element, std::string(kind) + " modelIdentifier " + quoted(identifier) +
                                       " is not a C identifier (letters, digits, '_', not starting "
                                       "with a digit)", blocksRun);
            }
            for (const auto* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                const std::string name = attribute->Name();
                // Capability flags are recognised by how their names begin, so they need no list:
                // canHandleVariableCommunicationStepSize, needsExecutionTool. rfind with position
                // 0 matches at the start of the name only.
                if (name.rfind("can", 0) == 0 || name.rfind("needs", 0) == 0 ||
                    name.rfind("provides", 0) == 0) {
                    checkBooleanAttribute(report, element, attribute->Name(), std::string(kind) + " ");
                }
            }
            checkUnsignedAttribute(report, element, "maxOutputDerivativeOrder", std::string(kind) + " ");
        }
        if (std::strcmp(kind, "CoSimulation") == 0) {
            coSimulations = count;
        }
    }
    // A model-exchange element does not make up for this, since the run needs the co-simulation
    // interface.
    if (coSimulations == 0) {
        report.blocking(root, "no CoSimulation element: the FMU does not offer co-simulation");
    }

    if (const auto* experiment = root->FirstChildElement("DefaultExperiment")) {
        for (const char* attribute : {"startTime", "stopTime", "tolerance", "stepSize"}) {
            // Blocks a run when the text is no number. The checks of the values below report
            // without blocking.
            checkRealAttribute(report, experiment, attribute, "DefaultExperiment ", true);
        }
        const auto start = parseXmlDouble(textOf(experiment->Attribute("startTime")));
        const auto stop = parseXmlDouble(textOf(experiment->Attribute("stopTime")));
        for (const auto& [attribute, value] : {std::make_pair("startTime", start), std::make_pair("stopTime", stop)}) {
            // An infinity can be a valid XML number and still be useless as a start or stop time.
            if (value && !std::isfinite(*value)) {
                report.at(experiment, std::string("DefaultExperiment ") + attribute + " must be a finite number");
            }
        }
        // Equal times are accepted; start 5 with stop 2 is reported. Written as a negated >= so
        // that a NaN, which fails every such comparison, is reported too.
        if (start && stop && !(*stop >= *start)) {
            report.at(experiment, "DefaultExperiment stopTime is before startTime");
        }
        for (const char* attribute : {"tolerance", "stepSize"}) {
            const auto value = parseXmlDouble(textOf(experiment->Attribute(attribute)));
            // Catches zero, negative values, infinities and NaN alike, since each fails one half
            // of the condition.
            if (value && !(*value > 0 && std::isfinite(*value))) {
                report.at(experiment, std::string("DefaultExperiment ") + attribute + " must be positive");
            }
        }
    }
}

namespace {

// The name of a unit or type definition; reports one without a name and a
// name defined twice.
const char* definedName(const Report& report, const XMLElement* element, const char* kind, const char* what,
                        std::set<std::string>& names)
{
    const char* name = element->Attribute("name");
    if (name == nullptr) {
        report.at(element, std::string("a ") + kind + " has no name");
    } else if (!names.insert(name).second) {
        report.at(element, what + quoted(name) + " is defined twice");
    }
    // A name defined twice is returned as well, so the caller still checks what the second
    // definition holds. Null means that the missing name has been reported.
    return name;
}

// Both sets are local, so item names and values have to be unique within one enumeration and may
// recur in another.
void checkEnumeration(const Report& report, const XMLElement* enumeration, const char* name)
{
    std::set<std::string> items;
    std::set<std::int32_t> values;
    if (enumeration->FirstChildElement("Item") == nullptr) {
        report.at(enumeration, "enumeration " + quoted(name) + " has no Item");
    }
    for (const auto* item : childrenNamed(enumeration, "Item")) {
        const char* itemName = item->Attribute("name");
        const auto value = parseInteger(textOf(item->Attribute("value")));
        // Skips the rest because the checks for duplicates need both. It blocks a run, whereas
        // duplicates do not.
        if (itemName == nullptr || !value) {
            report.blocking(item, "an Item of enumeration " + quoted(name) + " needs a name and an integer value");
            continue;
        }
        if (!items.insert(itemName).second) {
            report.at(item, "item " + quoted(itemName) + " of enumeration " + quoted(name) + " is defined twice");
        }
        // Tested apart from the name, so one item can give two problems. Items A = 1 and B = 1
        // give one, for the value 1.
        if (!values.insert(*value).second) {
            report.at(item, "value " + std::to_string(*value) + " of enumeration " + quoted(name) + " is used twice");
        }
    }
}

} // namespace

// Keeps its own sets of names: the maps in the description hold just the first of equal names and
// so cannot show a duplicate.
void checkUnitsAndTypes(const ReadDescription& description, const Report& report)
{
    const auto* root = description.root;
    std::set<std::string> unitNames;
    for (const auto* unit : childrenNamed(root->FirstChildElement("UnitDefinitions"), "Unit")) {
        if (const char* name = definedName(report, unit, "Unit", "unit ", unitNames)) {
            // New for each unit, so two units may have display units of the same name.
            std::set<std::string> displayNames;
            for (const auto* display = unit->FirstChildElement("DisplayUnit"); display != nullptr;
                 display = display->NextSiblingElement("DisplayUnit")) {
                const char* displayName = display->Attribute("name");
                if (displayName == nullptr) {
                    report.at(display, "a DisplayUnit of unit " + quoted(name) + " has no name");
                } else if (!displayNames.insert(displayName).second) {
                    report.at(display, "display unit " + quoted(displayName) + " of unit " + quoted(name) +
                                           " is defined twice");
                }
                checkRealAttribute(report, display, "factor", "DisplayUnit ");
                checkRealAttribute(report, display, "offset", "DisplayUnit ");
            }
        }
    }
    std::set<std::string> typeNames;
    for (const auto* type : childrenNamed(root->FirstChildElement("TypeDefinitions"), "SimpleType")) {
        const char* name = definedName(report, type, "SimpleType", "type ", typeNames);
        const auto* child = typeChild(type);
        // Just for a type with a name; definedName has already reported one without.
        if (name != nullptr && child == nullptr) {
            report.at(type, "type " + quoted(name) + " has no Real, Integer, Boolean, String or Enumeration element");
        }
        if (name == nullptr || child == nullptr) {
            continue;
        }
        // The unit is an attribute of the type child and not of the SimpleType.
        const char* unit = child->Attribute("unit");
        if (unit != nullptr && description.units.count(unit) == 0) {
            report.at(child, "type " + quoted(name) + ": unit " + quoted(unit) + " is not in UnitDefinitions");
        }
        if (std::strcmp(child->Name(), "Enumeration") == 0) {
            checkEnumeration(report, child, name);
        }
    }
}

// The other forms of reporting end here, where the element becomes "file:line". It can be const
// although it adds to the list, because the list belongs to the caller and is held by reference.
void Report::add(const XMLElement* element, const std::string& what, bool blocksRun) const
{
    addProblem(problems, {descriptionLine(element), what, blocksRun});
}

void Report::at(const XMLElement* element, const std::string& what) const { add(element, what, false); }

// Puts the variable in front of the message, as in "variable 'h': no valueReference", so callers
// leave the name out of their text.
void Report::at(const ReadVariable& variable, const std::string& what) const
{
    at(variable.element, "variable " + quoted(variable.name) + ": " + what);
}

// For faults that must stop a run; `at` is for those that leave it possible.
void Report::blocking(const XMLElement* element, const std::string& what) const { add(element, what, true); }

void Report::blocking(const ReadVariable& variable, const std::string& what) const
{
    blocking(variable.element, "variable " + quoted(variable.name) + ": " + what);
}

// For callers that need a length of their own; quoted always cuts at 60.
std::string shownAttribute(const std::string& text, std::size_t most) { return shown(text, most); }
std::string quoted(const char* text) { return "'" + shown(textOf(text), 60) + "'"; }
std::string quoted(const std::string& text) { return "'" + shown(text, 60) + "'"; }

// Checks each variable by itself and then what concerns several: names used twice and the
// independent variable.
void checkVariables(const ReadDescription& description, const Report& report)
{
    if (description.root->FirstChildElement("ModelVariables") == nullptr) {
        report.at(description.root, "no ModelVariables element");
    }
    // Maps a name to its first variable. The pointers stay valid because the description is not
    // changed meanwhile.
    std::map<std::string, const ReadVariable*> names;
    for (const auto& variable : description.variables) {
        checkVariable(description, variable, report);
        // emplace leaves an existing entry alone, so the lookup in the message gives the first
        // use, for a third variable of that name too. Empty names are left out, having been
        // reported as missing.
        if (!variable.name.empty() && !names.emplace(variable.name, &variable).second) {
            report.blocking(variable, "the name is used twice (first at line " +
                                          std::to_string(names[variable.name]->element->GetLineNum()) + ")");
        }
    }
    // The independent variable is time: at most one, and Real.
    const ReadVariable* independent = nullptr;
    for (const auto& variable : description.variables) {
        if (variable.causality != "independent") {
            continue;
        }
        // A missing type element has been reported by checkVariable and is not reported here
        // again.
        if (variable.typed != nullptr && variable.type != "Real") {
            report.at(variable, "the independent variable must be Real");
        }
        if (independent != nullptr) {
            report.at(variable, "a second independent variable (the first is " + quoted(independent->name) + ")");
        }
        // Keeps the first one found, so every later one is reported against it.
        independent = independent != nullptr ? independent : &variable;
    }
}

// Begins with the problems from reading, which are the whole answer when there is no root.
std::vector<Problem> checkModelDescription(const ReadDescription& description)
{
    std::vector<Problem> problems = description.problems;
    if (description.root == nullptr) {
        return problems;
    }
    const Report report{problems};
    // Stops here, since a foreign root would break nearly every rule and bury the actual cause.
    if (std::strcmp(description.root->Name(), "fmiModelDescription") != 0) {
        report.blocking(description.root, "the root element is " + quoted(description.root->Name()) +
                                              ", not fmiModelDescription");
        return problems;
    }
    // The rules in the order their problems are listed.
    using Rule = void (*)(const ReadDescription&, const Report&);
    // The first rules rely on nothing from one another, but their order is the order of the
    // output. A new rule must accept descriptions in which earlier ones found faults.
    const Rule rules[] = {checkRoot, checkUnitsAndTypes, checkVariables, checkValueReferences, checkModelStructure};
    for (const Rule rule : rules) {
        rule(description, report);
    }
    return problems;
}

std::vector<Problem> checkModelDescription(const std::string& xml)
{
    // The temporary description lives until the inner call has returned, so the element pointers
    // that the rules follow stay valid throughout.
    return checkModelDescription(readDescription(xml));
}
