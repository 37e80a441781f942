/*
 * Parses a model description once and gathers per variable the values in effect, with defaults and
 * inherited units filled in. A NUL or a parse failure ends the reading with a problem and a null
 * root; other faults are carried along as empty or missing values for the rules to report. The
 * element pointers in the result point into the document it owns, so they are good only as long as
 * that result, or the one it was moved to, lives.
 */
#include "description_reader.h"

#include <algorithm>
#include <cstring>

#include <tinyxml2.h>

#include "text.h"

using tinyxml2::XMLElement;

const char* const descriptionFileName = "modelDescription.xml";

namespace {

// A pair missing here, such as parameter with continuous, is not allowed. The order of the
// initials matters: readDescription takes the first as the default.
const Combination combinations[] = {
    {"parameter", "fixed", {"exact"}},
    {"parameter", "tunable", {"exact"}},
    {"calculatedParameter", "fixed", {"calculated", "approx"}},
    {"calculatedParameter", "tunable", {"calculated", "approx"}},
    {"input", "discrete", {}},
    {"input", "continuous", {}},
    {"output", "constant", {"exact"}},
    {"output", "discrete", {"calculated", "exact", "approx"}},
    {"output", "continuous", {"calculated", "exact", "approx"}},
    {"local", "constant", {"exact"}},
    {"local", "fixed", {"calculated", "approx"}},
    {"local", "tunable", {"calculated", "approx"}},
    {"local", "discrete", {"calculated", "exact", "approx"}},
    {"local", "continuous", {"calculated", "exact", "approx"}},
    {"independent", "continuous", {}},
};

const char* const typeElements[] = {"Real", "Integer", "Boolean", "String", "Enumeration"};

std::string lineAt(const std::string& xml, std::size_t at)
{
    return std::string(descriptionFileName) + ":" +
           std::to_string(1 + std::count(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// A NUL reaches no C string whole: the parser would cut a name or a start
// value there without a word. "&#0;", "&#x00;" and a raw NUL byte alike.
std::optional<Problem> nulCharacter(const std::string& xml)
{
    const auto raw = xml.find('\0');
    if (raw != std::string::npos) {
        return Problem{lineAt(xml, raw), "a NUL byte; no text of a model description may hold one", true};
    }
    // Finds references made of zeros alone. "&#00;" passes both zeros and meets ';', so it is NUL;
    // "&#010;" stops at the 1 and is not.
    for (auto at = xml.find("&#"); at != std::string::npos; at = xml.find("&#", at + 2)) {
        std::size_t i = at + 2;
        const bool hex = i < xml.size() && (xml[i] == 'x' || xml[i] == 'X');
        i += hex ? 1 : 0;
        const std::size_t digits = i;
        while (i < xml.size() && xml[i] == '0') {
            ++i;
        }
        // `i > digits` asks for at least one zero, so "&#;" is left to the parser.
        if (i > digits && i < xml.size() && xml[i] == ';') {
            return Problem{lineAt(xml, at),
                           "the character reference " + xml.substr(at, i + 1 - at) +
                               " stands for NUL, which no text of a model description may hold",
                           true};
        }
    }
    return std::nullopt;
}

} // namespace

// Defined here because destroying the unique_ptr needs the complete XMLDocument, which the header
// only declares. A move hands over the pointer and leaves the document where it is, so the element
// pointers stay valid.
ReadDescription::ReadDescription() = default;
ReadDescription::ReadDescription(ReadDescription&&) noexcept = default;
ReadDescription& ReadDescription::operator=(ReadDescription&&) noexcept = default;
ReadDescription::~ReadDescription() = default;

std::string descriptionLine(const XMLElement* element)
{
    return std::string(descriptionFileName) + ":" + std::to_string(element->GetLineNum());
}

// Null both for a pair that is not allowed and for an unknown word; a caller that must tell them
// apart checks the words first.
const Combination* findCombination(const std::string& causality, const std::string& variability)
{
    for (const auto& combination : combinations) {
        if (causality == combination.causality && variability == combination.variability) {
            return &combination;
        }
    }
    return nullptr;
}

std::vector<const XMLElement*> childrenNamed(const XMLElement* parent, const char* name)
{
    std::vector<const XMLElement*> children;
    for (const auto* child = parent != nullptr ? parent->FirstChildElement(name) : nullptr; child != nullptr;
         child = child->NextSiblingElement(name)) {
        children.push_back(child);
    }
    return children;
}

// Takes the first child with one of the type names and passes over other elements, wherever they
// stand.
const XMLElement* typeChild(const XMLElement* element)
{
    for (const auto* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (std::any_of(std::begin(typeElements), std::end(typeElements),
                        [&](const char* name) { return std::strcmp(child->Name(), name) == 0; })) {
            return child;
        }
    }
    return nullptr;
}

// The type definitions must be read before the variables, which look up their declared type's unit
// in them.
ReadDescription readDescription(const std::string& xml)
{
    ReadDescription description;
    // Has to come before parsing, since the parsed strings would no longer show where a NUL cut
    // them.
    if (const auto nul = nulCharacter(xml)) {
        description.problems.push_back(*nul);
        return description;
    }
    description.document = std::make_unique<tinyxml2::XMLDocument>();
    auto& document = *description.document;
    // Text can parse and still have no element, for instance when it holds just a comment. That
    // counts as unreadable too.
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr) {
        const auto line = document.ErrorLineNum();
        const char* detail = document.ErrorStr();
        // The line is left out when the parser gives none.
        description.problems.push_back(
            {std::string(descriptionFileName) + (line > 0 ? ":" + std::to_string(line) : ""),
             "does not parse as XML: " + shown(detail != nullptr ? detail : "no element", 200), true});
        return description;
    }
    description.root = document.RootElement();
    const auto* root = description.root;
    // The root stays set, so that the rules can name the wrong element, but nothing below it is
    // read.
    if (std::strcmp(root->Name(), "fmiModelDescription") != 0) {
        return description; // the rules say so
    }
    const char* convention = root->Attribute("variableNamingConvention");
    description.structuredNames = convention != nullptr && std::strcmp(convention, "structured") == 0;
    if (const auto* list = root->FirstChildElement("UnitDefinitions")) {
        for (const auto* unit = list->FirstChildElement("Unit"); unit != nullptr;
             unit = unit->NextSiblingElement("Unit")) {
            if (const char* name = unit->Attribute("name")) {
                // emplace keeps the first of two units with the same name, as it does for the
                // types below.
                description.units.emplace(name, unit);
            }
        }
    }
    if (const auto* list = root->FirstChildElement("TypeDefinitions")) {
        for (const auto* type = list->FirstChildElement("SimpleType"); type != nullptr;
             type = type->NextSiblingElement("SimpleType")) {
            const char* name = type->Attribute("name");
            const auto* child = typeChild(type);
            // A type without a name or a type child is not entered, so a declaredType that names
            // it finds nothing.
            if (name != nullptr && child != nullptr) {
                description.simpleTypes.emplace(name, child);
            }
        }
    }
    int index = 0;
    if (const auto* list = root->FirstChildElement("ModelVariables")) {
        for (const auto* element = list->FirstChildElement("ScalarVariable"); element != nullptr;
             element = element->NextSiblingElement("ScalarVariable")) {
            ReadVariable variable;
            variable.element = element;
            // Counted for every ScalarVariable, faulty or not. The variable of index n is thus
            // variables[n - 1], which the rules rely on.
            variable.index = ++index;
            variable.name = element->Attribute("name") != nullptr ? element->Attribute("name") : "";
            if (const char* reference = element->Attribute("valueReference")) {
                // Stays empty for text that is no 32-bit number, as for a missing attribute. The
                // rules look at the attribute again to tell the two apart.
                variable.valueReference = parseUnsigned32(reference);
            }
            variable.typed = typeChild(element);
            variable.type = variable.typed != nullptr ? variable.typed->Name() : "";
            variable.causality = element->Attribute("causality") != nullptr ? element->Attribute("causality")
                                                                            : "local";
            // FMI 2.0's default is continuous, which only a Real can be; an
            // Integer or Boolean without variability is read as discrete, as
            // hosts do.
            variable.variability = element->Attribute("variability") != nullptr
                                       ? element->Attribute("variability")
                                       : (variable.type == "Real" || variable.type.empty() ? "continuous"
                                                                                           : "discrete");
            // A written value is taken as it is, allowed or not. Otherwise the table decides:
            // parameter with fixed gives "exact", output with continuous "calculated", and input
            // leaves it empty, as does a pair not in the table.
            if (const char* initial = element->Attribute("initial")) {
                variable.initial = initial;
            } else if (const auto* combination = findCombination(variable.causality, variable.variability)) {
                variable.initial = combination->initials.empty() ? "" : combination->initials.front();
            }
            if (variable.typed != nullptr) {
                // The variable's own unit hides the one of its declared type. An unknown
                // declaredType leaves the unit empty.
                if (const char* unit = variable.typed->Attribute("unit")) {
                    variable.unit = unit;
                } else if (const char* declared = variable.typed->Attribute("declaredType")) {
                    const auto type = description.simpleTypes.find(declared);
                    if (type != description.simpleTypes.end() && type->second->Attribute("unit") != nullptr) {
                        variable.unit = type->second->Attribute("unit");
                    }
                }
            }
            description.variables.push_back(std::move(variable));
        }
    }
    return description;
}
