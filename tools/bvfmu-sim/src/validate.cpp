/*
 * Checks the contents of an FMI 2.0 FMU and returns what is wrong as a list of Problem entries,
 * each pairing a place with a message. validateFmu runs the checks in order: the archive's entry
 * names, then modelDescription.xml, then, when the library's jar is among the entries, the
 * library's own layout of value references. The last two each parse the text into a Description
 * through readDescription; the check functions read that and append through a Report. A
 * Description is full of pointers into its parsed XML document, and a check may run only after
 * readDescription has succeeded, since the root is used untested.
 */
#include "validate.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <tinyxml2.h>


namespace {

using tinyxml2::XMLElement;

// These paths are compared byte for byte with the entry names, so case and the forward slash
// matter. descriptionName also opens the place of each problem that Report records.
const char* const descriptionName = "modelDescription.xml";
const char* const propertiesName = "resources/model.properties";
const char* const libraryJarName = "resources/bvfmu-java.jar";

// ---------------------------------------------------------------- texts

std::string quoted(const char* text) { return "'" + shownText(text != nullptr ? text : "") + "'"; }
// Both overloads go through shownText, so a control character in a name from the FMU shows as an
// escape and a long text is cut before it reaches a message.
std::string quoted(const std::string& text) { return "'" + shownText(text) + "'"; }

// The four white space characters of XML. Unlike std::isspace, the test does not depend on the
// locale.
bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// A null text gives an empty string, so the result of Attribute() can be passed in even when the
// attribute is absent. The number and boolean parsers turn the empty word into nullopt, which
// makes absent and malformed look alike; callers that must tell them apart test the pointer first.
std::string trimmed(const char* text)
{
    std::string word = text != nullptr ? text : "";
    while (!word.empty() && isBlank(word.back())) {
        word.pop_back();
    }
    std::size_t first = 0;
    while (first < word.size() && isBlank(word[first])) {
        ++first;
    }
    return word.substr(first);
}

// xs:double as FMUs write it: a decimal number, or INF, -INF, NaN.
std::optional<double> parseDouble(const char* text)
{
    const std::string word = trimmed(text);
    // XML Schema spells these words with exact case, so 'inf' or 'nan' falls through to the
    // character test below and is refused.
    if (word == "INF" || word == "+INF") {
        return HUGE_VAL;
    }
    if (word == "-INF") {
        return -HUGE_VAL;
    }
    if (word == "NaN") {
        return std::nan("");
    }
    // strtod alone would also take hexadecimal numbers, 'infinity' and 'nan'. The character set
    // keeps those out; what is left over, such as '1.5.2' or '1e', is caught by the end test after
    // the call.
    if (word.empty() || word.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so a value left by an earlier call
    // would be taken for one from this call.
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    // The whole word must have been consumed. Overflow is refused, as for '1e999', while underflow
    // is accepted: '1e-999' may set ERANGE too, but its result is not infinite.
    if (end != word.c_str() + word.size() || (errno == ERANGE && std::isinf(value))) {
        return std::nullopt;
    }
    return value;
}

// Splits off the sign, lets parseUnsigned32 read the magnitude and applies the sign in 64 bits.
// '-2147483648' has a magnitude that does not fit an int32 but fits a uint32, and comes out as
// INT32_MIN; '2147483648' without the sign is refused by the range test.
std::optional<std::int32_t> parseInt32(const char* text)
{
    std::string word = trimmed(text);
    bool negative = false;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        word.erase(0, 1);
    }
    const auto magnitude = parseUnsigned32(word);
    // parseUnsigned32 takes a leading '+' of its own, so once the first sign is erased, a text
    // such as '-+5' would pass without the test for a second one.
    if (!magnitude || word.empty() || word[0] == '+') {
        return std::nullopt;
    }
    const std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : *magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// These are the four spellings of xs:boolean. Case matters, so 'True' gives nullopt.
std::optional<bool> parseBoolean(const char* text)
{
    const std::string word = trimmed(text);
    if (word == "true" || word == "1") {
        return true;
    }
    if (word == "false" || word == "0") {
        return false;
    }
    return std::nullopt;
}

// Splits an XML list attribute at blanks. Runs of blanks yield no empty words and a null or blank
// text yields an empty list, so '1  2 ' gives the two words '1' and '2'.
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> list;
    std::string word;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (isBlank(*p)) {
            if (!word.empty()) {
                list.push_back(word);
            }
            word.clear();
        } else {
            word += *p;
        }
    }
    // The loop stores a word when a blank follows it, so a word that ends with the text is still
    // pending here.
    if (!word.empty()) {
        list.push_back(word);
    }
    return list;
}

// Compares with ASCII ranges, so the answer does not change with the locale. The identifier
// becomes part of a file name in checkArchiveLayout, and this test keeps '/', '.' and blanks out
// of it. Keywords of C pass.
bool isIdentifierOfC(const std::string& text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    });
}

// ---------------------------------------------------------------- structured names

// FMI 2.0's grammar of names under variableNamingConvention="structured":
//   name       = identifier | "der(" identifier ["," unsignedInteger] ")"
//   identifier = bname [arrayIndices] {"." bname [arrayIndices]}
//   bname      = nondigit {nondigit | digit} | qname
//   qname      = "'" (qchar | escape) {qchar | escape} "'"
struct NameReader {
    // A reference, not a copy: the string must live as long as the reader, as it does within
    // isStructuredName.
    const std::string& text;
    // Position of the next unread character. The methods move it forward as they match and do not
    // put it back after a partial match, so a false result has to end the whole parse.
    std::size_t at = 0;

    bool more() const { return at < text.size(); }
    // At the end of the text this gives a null character, which is no digit, no nondigit and none
    // of the characters passed to take, so the loops over digits and letters stop there without a
    // bounds test of their own.
    char peek() const { return more() ? text[at] : '\0'; }
    bool take(char ch)
    {
        if (peek() != ch) {
            return false;
        }
        ++at;
        return true;
    }
    static bool nondigit(char ch) { return ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
    static bool digit(char ch) { return ch >= '0' && ch <= '9'; }

    // Checks the form only. A run of one or more digits passes, with leading zeros and at any
    // length, because no value is computed.
    bool unsignedInteger()
    {
        const auto start = at;
        while (digit(peek())) {
            ++at;
        }
        return at > start;
    }
    // A backslash and the escape letter after it are consumed together, so an escaped quote does
    // not close the name. An empty pair of quotes fails, and so does a text that ends before the
    // closing quote, where take finds nothing to match.
    bool qname()
    {
        if (!take('\'')) {
            return false;
        }
        const auto start = at;
        while (more() && peek() != '\'') {
            const char ch = text[at++];
            if (ch == '\\') {
                if (!more() || std::strchr("'\"?\\abfnrtv", text[at]) == nullptr) {
                    return false;
                }
                ++at;
            } else if (!nondigit(ch) && !digit(ch) && std::strchr("!#$%&()*+,-./:;<>=?@[]^{}|~ ", ch) == nullptr) {
                return false;
            }
        }
        return at > start && take('\'');
    }
    bool bname()
    {
        if (peek() == '\'') {
            return qname();
        }
        if (!nondigit(peek())) {
            return false;
        }
        while (nondigit(peek()) || digit(peek())) {
            ++at;
        }
        return true;
    }
    // The indices are optional, so a missing '[' is a success that consumes nothing. Once the
    // bracket is open, a number must follow it and each comma: 'a[1,2]' passes, 'a[]' and 'a[1,]'
    // fail.
    bool arrayIndices()
    {
        if (!take('[')) {
            return true;
        }
        do {
            if (!unsignedInteger()) {
                return false;
            }
        } while (take(','));
        return take(']');
    }
    bool identifier()
    {
        do {
            if (!bname() || !arrayIndices()) {
                return false;
            }
        } while (take('.'));
        return true;
    }
    // Both branches end with !more(), so leftover characters make a name invalid, as the 'x' in
    // 'a.b[1]x' does. For 'der(x,2)' reading starts at 4, identifier takes 'x', the comma demands
    // a number, and ')' must come last. A variable called just 'der' takes the identifier path,
    // and 'der(der(x))' fails at the inner '('.
    bool name()
    {
        if (text.compare(0, 4, "der(") == 0) {
            at = 4;
            if (!identifier() || (take(',') && !unsignedInteger())) {
                return false;
            }
            return take(')') && !more();
        }
        return identifier() && !more();
    }
};

bool isStructuredName(const std::string& name)
{
    NameReader reader{name};
    return reader.name();
}

// ---------------------------------------------------------------- the description

// FMI 2.0's table of causality and variability, with the values of initial
// each allows; the first is the default, none means initial must be absent.
struct Combination {
    const char* causality;
    const char* variability;
    std::vector<const char*> initials;
};
// The order within each list matters, because readDescription takes the front as the default. A
// pair without a row is one that checkVariable reports as not allowed. findCombination hands out
// pointers into this array, which stay valid for the whole run.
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
const char* const causalityNames[] = {"parameter", "calculatedParameter", "input", "output", "local",
                                      "independent"};
const char* const variabilityNames[] = {"constant", "fixed", "tunable", "discrete", "continuous"};
// typeChild compares these with element names and passes over other children, such as Annotations.
const char* const typeElements[] = {"Real", "Integer", "Boolean", "String", "Enumeration"};
const char* const dependencyKinds[] = {"dependent", "constant", "fixed", "tunable", "discrete"};

// Taking the array by reference lets N be deduced, so a table can grow without a count to update.
// Comparing through std::string compares the characters, not the pointers.
template <std::size_t N>
bool isOneOf(const std::string& word, const char* const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return word == name; });
}

// One ScalarVariable with its defaults filled in. The strings are copies, while element and typed
// point into the document of the Description and are valid only while it lives. A malformed
// variable is stored too, so that the ones after it keep their index.
struct Variable {
    const XMLElement* element = nullptr;
    int index = 0; // 1-based, as ModelStructure counts
    std::string name;
    // Unset both when the attribute is missing and when it does not parse; checkVariable looks at
    // the attribute again to word the two cases differently.
    std::optional<std::uint32_t> valueReference;
    // This and variability hold the attribute as written, or its default, so either may be an
    // unknown word until checkVariable has tested it.
    std::string causality;
    std::string variability;
    std::string initial; // the value in effect; empty when none applies
    // The first child with a type name, or null when there is none. type is empty exactly then, so
    // finding type equal to 'Real' also proves that this pointer is set.
    const XMLElement* typed = nullptr;
    std::string type;
    std::string unit; // the variable's, else its declared type's
};

// Owns the parsed document together with the index built over it. The maps and the variables point
// into document, and the checks keep pointers to elements of variables, so neither may change once
// readDescription has returned.
struct Description {
    tinyxml2::XMLDocument document;
    const XMLElement* root = nullptr;
    std::vector<Variable> variables;
    std::map<std::string, const XMLElement*> units;      // name -> Unit
    std::map<std::string, const XMLElement*> simpleTypes; // name -> SimpleType's type child
    bool structuredNames = false;
};

const XMLElement* typeChild(const XMLElement* element)
{
    for (const auto* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (isOneOf(child->Name(), typeElements)) {
            return child;
        }
    }
    return nullptr;
}

// Null stands for an unknown word as well as for a pair the table leaves out, which is why
// checkVariable tests both words before it calls this.
const Combination* findCombination(const std::string& causality, const std::string& variability)
{
    for (const auto& combination : combinations) {
        if (causality == combination.causality && variability == combination.variability) {
            return &combination;
        }
    }
    return nullptr;
}

// Reads what every check needs; the checks report what is wrong with it.
bool readDescription(const std::string& xml, Description& description)
{
    if (description.document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
        return false;
    }
    description.root = description.document.RootElement();
    if (description.root == nullptr) {
        return false;
    }
    const auto* root = description.root;
    const char* convention = root->Attribute("variableNamingConvention");
    // The attribute's default is 'flat', so without it the names are not held to the structured
    // grammar.
    description.structuredNames = convention != nullptr && std::strcmp(convention, "structured") == 0;
    if (const auto* list = root->FirstChildElement("UnitDefinitions")) {
        for (const auto* unit = list->FirstChildElement("Unit"); unit != nullptr;
             unit = unit->NextSiblingElement("Unit")) {
            if (const char* name = unit->Attribute("name")) {
                // emplace keeps the first definition when a name occurs twice; checkUnitsAndTypes
                // reports the repeat.
                description.units.emplace(name, unit);
            }
        }
    }
    // The types have to be read before the variables: a variable without a unit of its own looks
    // up its declaredType in simpleTypes further down, and would find nothing in the reverse
    // order.
    if (const auto* list = root->FirstChildElement("TypeDefinitions")) {
        for (const auto* type = list->FirstChildElement("SimpleType"); type != nullptr;
             type = type->NextSiblingElement("SimpleType")) {
            const char* name = type->Attribute("name");
            const auto* child = typeChild(type);
            // A named type without a type element is left out, so a variable that refers to it is
            // reported as well, for a declaredType that is not in TypeDefinitions.
            if (name != nullptr && child != nullptr) {
                description.simpleTypes.emplace(name, child);
            }
        }
    }
    int index = 0;
    if (const auto* list = root->FirstChildElement("ModelVariables")) {
        for (const auto* element = list->FirstChildElement("ScalarVariable"); element != nullptr;
             element = element->NextSiblingElement("ScalarVariable")) {
            Variable variable;
            variable.element = element;
            // Counts each ScalarVariable, valid or not, because ModelStructure and the derivative
            // attribute refer to positions in this list. The first gets 1 and is stored in
            // variables[0]; skipping a bad one would shift the references to those after it.
            variable.index = ++index;
            variable.name = element->Attribute("name") != nullptr ? element->Attribute("name") : "";
            if (const char* reference = element->Attribute("valueReference")) {
                variable.valueReference = parseUnsigned32(reference);
            }
            variable.typed = typeChild(element);
            variable.type = variable.typed != nullptr ? variable.typed->Name() : "";
            variable.causality = element->Attribute("causality") != nullptr
                                     ? element->Attribute("causality") : "local";
            // FMI 2.0's default is continuous, which only a Real can be; an
            // Integer or Boolean without variability is read as discrete, as
            // hosts do.
            variable.variability = element->Attribute("variability") != nullptr
                                       ? element->Attribute("variability")
                                       : (variable.type == "Real" || variable.type.empty() ? "continuous"
                                                                                           : "discrete");
            if (const char* initial = element->Attribute("initial")) {
                variable.initial = initial;
            } else if (const auto* combination = findCombination(variable.causality, variable.variability)) {
                // A Real output without variability counts as 'continuous', its row lists
                // calculated, exact and approx, and so 'calculated' comes into effect. An input's
                // list is empty, which leaves initial empty too. Without a matching row initial
                // also stays empty.
                variable.initial = combination->initials.empty() ? "" : combination->initials.front();
            }
            if (variable.typed != nullptr) {
                // A unit on the variable itself wins over the one of its declared type. When
                // neither exists, or the declared type is unknown, unit stays empty.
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
    return true;
}

// Turns an element into a place such as modelDescription.xml:12, using the line the parser
// recorded. It holds a reference to the caller's list, so at() can be const and still append, and
// the list must outlive the Report.
struct Report {
    std::vector<Problem>& problems;
    void at(const XMLElement* element, const std::string& what) const
    {
        problems.push_back({std::string(descriptionName) + ":" + std::to_string(element->GetLineNum()), what});
    }
    void at(const Variable& variable, const std::string& what) const
    {
        at(variable.element, "variable " + quoted(variable.name) + ": " + what);
    }
};

std::string attributeIs(const char* attribute, const char* value)
{
    return std::string(attribute) + "=" + quoted(value);
}

// An absent attribute passes here and in the two functions that follow; whether it is required is
// decided elsewhere. prefix says whose attribute it is, since the message otherwise shows just the
// attribute and its text.
void checkRealAttribute(const Report& report, const XMLElement* element, const char* attribute,
                        const std::string& prefix)
{
    const char* text = element->Attribute(attribute);
    if (text != nullptr && !parseDouble(text)) {
        report.at(element, prefix + attributeIs(attribute, text) + " is not a number");
    }
}

void checkBooleanAttribute(const Report& report, const XMLElement* element, const char* attribute,
                           const std::string& prefix)
{
    const char* text = element->Attribute(attribute);
    if (text != nullptr && !parseBoolean(text)) {
        report.at(element, prefix + attributeIs(attribute, text) + " is not true or false");
    }
}

// parseUnsigned32 does not trim, unlike parseDouble and parseBoolean, so the blanks that XML
// allows around a number are removed here.
void checkUnsignedAttribute(const Report& report, const XMLElement* element, const char* attribute,
                            const std::string& prefix)
{
    const char* text = element->Attribute(attribute);
    if (text != nullptr && !parseUnsigned32(trimmed(text))) {
        report.at(element, prefix + attributeIs(attribute, text) + " is not an unsigned 32-bit number");
    }
}

void checkRoot(const Description& description, const Report& report)
{
    const auto* root = description.root;
    const char* version = root->Attribute("fmiVersion");
    // The version is compared as text and not trimmed: '2.0' passes, '2' and '2.0.1' do not.
    if (version == nullptr) {
        report.at(root, "fmiModelDescription has no fmiVersion");
    } else if (std::strcmp(version, "2.0") != 0) {
        report.at(root, "fmiVersion is " + quoted(version) + ", not '2.0'");
    }
    for (const char* attribute : {"modelName", "guid"}) {
        const char* value = root->Attribute(attribute);
        // A value made of blanks counts as missing.
        if (value == nullptr || trimmed(value).empty()) {
            report.at(root, std::string("fmiModelDescription has no ") + attribute);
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
    // Both kinds go through the same checks, but only the number of CoSimulation elements is kept,
    // because an FMU with model exchange alone is reported after the loop.
    for (const char* kind : {"CoSimulation", "ModelExchange"}) {
        int count = 0;
        for (const auto* element = root->FirstChildElement(kind); element != nullptr;
             element = element->NextSiblingElement(kind)) {
            // Testing for exactly 2 gives one message for a kind that occurs three times, instead
            // of one for each extra element.
            if (++count == 2) {
                report.at(element, std::string("a second ") + kind + " element");
            }
            const char* identifier = element->Attribute("modelIdentifier");
            if (identifier == nullptr) {
                report.at(element, std::string(kind) + " has no modelIdentifier");
            } else if (!isIdentifierOfC(identifier)) {
                report.at(element, std::string(kind) + " modelIdentifier " + quoted(identifier) +
                                       " is not a C identifier (letters, digits, '_', not starting "
                                       "with a digit)");
            }
            // Goes through the attributes present instead of naming each capability flag: a name
            // that starts with can, needs or provides must hold a boolean. Others, such as
            // modelIdentifier, do not match and are left alone.
            for (const auto* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                const std::string name = attribute->Name();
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
    if (coSimulations == 0) {
        report.at(root, "no CoSimulation element: the FMU does not offer co-simulation");
    }

    if (const auto* experiment = root->FirstChildElement("DefaultExperiment")) {
        for (const char* attribute : {"startTime", "stopTime", "tolerance", "stepSize"}) {
            checkRealAttribute(report, experiment, attribute, "DefaultExperiment ");
        }
        // parseDouble gives nullopt for an absent attribute and for a malformed one, which
        // checkRealAttribute has just reported, so the tests below run on readable values only.
        const auto start = parseDouble(experiment->Attribute("startTime"));
        const auto stop = parseDouble(experiment->Attribute("stopTime"));
        // Written as a negation so that NaN, for which comparisons are false, is reported as well.
        // Equal times pass.
        if (start && stop && !(*stop >= *start)) {
            report.at(experiment, "DefaultExperiment stopTime is before startTime");
        }
        for (const char* attribute : {"tolerance", "stepSize"}) {
            const auto value = parseDouble(experiment->Attribute(attribute));
            // Zero, negative numbers and NaN fail the first half; isfinite is needed for INF,
            // which is greater than 0.
            if (value && !(*value > 0 && std::isfinite(*value))) {
                report.at(experiment, std::string("DefaultExperiment ") + attribute + " must be positive");
            }
        }
    }
}

// Walks the elements again instead of using the maps of Description, because a map keeps one entry
// per name and cannot show repeated or nameless elements. The maps serve for looking up what a
// type refers to.
void checkUnitsAndTypes(const Description& description, const Report& report)
{
    const auto* root = description.root;
    if (const auto* list = root->FirstChildElement("UnitDefinitions")) {
        std::set<std::string> names;
        for (const auto* unit = list->FirstChildElement("Unit"); unit != nullptr;
             unit = unit->NextSiblingElement("Unit")) {
            const char* name = unit->Attribute("name");
            if (name == nullptr) {
                report.at(unit, "a Unit has no name");
                // The remaining messages quote the unit's name, so a nameless unit is reported and
                // its display units are not looked at.
                continue;
            }
            if (!names.insert(name).second) {
                report.at(unit, "unit " + quoted(name) + " is defined twice");
            }
            // Made anew for each unit: two units may each have a display unit of the same name,
            // but one unit may not have it twice.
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
    if (const auto* list = root->FirstChildElement("TypeDefinitions")) {
        std::set<std::string> names;
        for (const auto* type = list->FirstChildElement("SimpleType"); type != nullptr;
             type = type->NextSiblingElement("SimpleType")) {
            const char* name = type->Attribute("name");
            if (name == nullptr) {
                report.at(type, "a SimpleType has no name");
                continue;
            }
            if (!names.insert(name).second) {
                report.at(type, "type " + quoted(name) + " is defined twice");
            }
            const auto* child = typeChild(type);
            if (child == nullptr) {
                report.at(type, "type " + quoted(name) +
                                    " has no Real, Integer, Boolean, String or Enumeration element");
                // The steps below read from child, which is null here.
                continue;
            }
            const char* unit = child->Attribute("unit");
            if (unit != nullptr && description.units.count(unit) == 0) {
                report.at(child, "type " + quoted(name) + ": unit " + quoted(unit) +
                                     " is not in UnitDefinitions");
            }
            if (std::strcmp(child->Name(), "Enumeration") == 0) {
                // Names and values are tested separately, each within one enumeration. After an
                // item a with value 1, an item a with value 2 repeats the name, and an item b with
                // value 1 repeats the value.
                std::set<std::string> items;
                std::set<std::int32_t> values;
                const auto* item = child->FirstChildElement("Item");
                if (item == nullptr) {
                    report.at(child, "enumeration " + quoted(name) + " has no Item");
                }
                for (; item != nullptr; item = item->NextSiblingElement("Item")) {
                    const char* itemName = item->Attribute("name");
                    // parseInt32 takes the null of a missing attribute and returns nullopt, so the
                    // one test below covers a missing and a malformed value.
                    const auto value = parseInt32(item->Attribute("value"));
                    if (itemName == nullptr || !value) {
                        report.at(item, "an Item of enumeration " + quoted(name) +
                                            " needs a name and an integer value");
                        continue;
                    }
                    if (!items.insert(itemName).second) {
                        report.at(item, "item " + quoted(itemName) + " of enumeration " + quoted(name) +
                                            " is defined twice");
                    }
                    if (!values.insert(*value).second) {
                        report.at(item, "value " + std::to_string(*value) + " of enumeration " +
                                            quoted(name) + " is used twice");
                    }
                }
            }
        }
    }
}

// min <= start <= max where they are given, on the variable or its type.
void checkRange(const Variable& variable, const XMLElement* declared, const Report& report)
{
    // Integer and Enumeration bounds are read as 32-bit integers and then widened to double, which
    // holds each of them exactly, so the same comparisons serve Real too.
    const bool integral = variable.type != "Real";
    const auto number = [&](const char* attribute) -> std::optional<double> {
        const char* text = variable.typed->Attribute(attribute);
        // min and max that the variable leaves out come from its declared type; start does not. If
        // the type has min 0 and max 10 and the variable only start 12, the lambda yields 0, 10
        // and 12, and the start is reported.
        if (text == nullptr && declared != nullptr && std::strcmp(attribute, "start") != 0) {
            text = declared->Attribute(attribute);
        }
        if (text == nullptr) {
            return std::nullopt;
        }
        if (integral) {
            const auto value = parseInt32(text);
            return value ? std::optional<double>(*value) : std::nullopt;
        }
        return parseDouble(text);
    };
    // Each of the three is empty when missing or malformed, and a comparison is made only where
    // both sides exist. checkTypeElement has reported a malformed one on the variable before it
    // calls this.
    const auto min = number("min");
    const auto max = number("max");
    const auto start = number("start");
    // With crossed bounds no start could lie between them, so the bounds are reported and the
    // start is not.
    if (min && max && *min > *max) {
        report.at(variable, "min is greater than max");
    } else if (start && ((min && *start < *min) || (max && *start > *max))) {
        report.at(variable, "start " + quoted(variable.typed->Attribute("start")) + " is outside min..max");
    }
}

// Needs variable.typed to be set, which checkVariable ensures by returning early. The range comes
// last, after the single numbers have been checked for their form.
void checkTypeElement(const Description& description, const Variable& variable, const Report& report)
{
    const auto* typed = variable.typed;
    const std::string& type = variable.type;
    const XMLElement* declared = nullptr;
    if (const char* declaredType = typed->Attribute("declaredType")) {
        const auto found = description.simpleTypes.find(declaredType);
        if (found == description.simpleTypes.end()) {
            report.at(variable, "declaredType " + quoted(declaredType) + " is not in TypeDefinitions");
        } else if (type != found->second->Name()) {
            report.at(variable, "declaredType " + quoted(declaredType) + " is of type " + found->second->Name() +
                                    ", the variable of type " + type);
        } else {
            // Set only when the type exists and is of the variable's own kind, so checkRange does
            // not take bounds from an Integer type for a Real variable.
            declared = found->second;
        }
    } else if (type == "Enumeration") {
        report.at(variable, "type Enumeration needs a declaredType");
    }

    const char* start = typed->Attribute("start");
    if (start != nullptr) {
        // Stays true for a String, whose start may be any text.
        bool valid = true;
        if (type == "Real") {
            valid = parseDouble(start).has_value();
        } else if (type == "Integer" || type == "Enumeration") {
            valid = parseInt32(start).has_value();
        } else if (type == "Boolean") {
            valid = parseBoolean(start).has_value();
        }
        if (!valid) {
            report.at(variable, "start " + quoted(start) + " is not a valid " + type + " value");
        }
    }
    if (type == "Real") {
        for (const char* attribute : {"min", "max", "nominal"}) {
            checkRealAttribute(report, typed, attribute, "variable " + quoted(variable.name) + ": ");
        }
        for (const char* attribute : {"relativeQuantity", "unbounded", "reinit"}) {
            checkBooleanAttribute(report, typed, attribute, "variable " + quoted(variable.name) + ": ");
        }
        const char* unit = typed->Attribute("unit");
        if (unit != nullptr && description.units.count(unit) == 0) {
            report.at(variable, "unit " + quoted(unit) + " is not in UnitDefinitions");
        }
        // Looks in variable.unit, the unit in effect, and not in the attribute: a variable that
        // gets 'K' from its declared type may use the display units of 'K'.
        if (const char* display = typed->Attribute("displayUnit")) {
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
            const auto index = parseUnsigned32(trimmed(derivative));
            // Positions count from 1, so 0 is refused and the highest valid one equals the size.
            // The next branch relies on this test when it subtracts 1 for the access.
            if (!index || *index < 1 || *index > description.variables.size()) {
                report.at(variable, "derivative " + quoted(derivative) + " is not the index of a variable");
            } else if (description.variables[*index - 1].type != "Real") {
                report.at(variable, "derivative " + quoted(derivative) + " names a variable that is not Real");
            }
        }
    } else if (type == "Integer" || type == "Enumeration") {
        for (const char* attribute : {"min", "max"}) {
            const char* text = typed->Attribute(attribute);
            if (text != nullptr && !parseInt32(text)) {
                report.at(variable, attributeIs(attribute, text) + " is not a 32-bit integer");
            }
        }
    }
    if (type == "Real" || type == "Integer" || type == "Enumeration") {
        checkRange(variable, declared, report);
    }
}

// Returns at the first step that leaves the following ones without a basis: no type element, an
// unknown word, a pair missing from the table, or an initial the pair does not allow. One mistake
// then does not set off a chain of messages. A bad name or value reference does not stop it, as
// the later steps do not use them.
void checkVariable(const Description& description, const Variable& variable, const Report& report)
{
    const auto* element = variable.element;
    if (variable.name.empty()) {
        // Reported on the element, since the overload for variables would quote an empty name.
        report.at(element, "a ScalarVariable has no name");
    } else if (variable.name.find_first_of("\r\n\t") != std::string::npos) {
        report.at(variable, "the name holds a line break or tab");
    } else if (description.structuredNames && !isStructuredName(variable.name)) {
        report.at(variable, "not a name of variableNamingConvention 'structured' (e.g. a.b[1], "
                            "der(x), 'any text')");
    }
    const char* reference = element->Attribute("valueReference");
    if (reference == nullptr) {
        report.at(variable, "no valueReference");
    } else if (!variable.valueReference) {
        report.at(variable, "valueReference " + quoted(reference) + " is not an unsigned 32-bit number");
    }
    if (variable.typed == nullptr) {
        report.at(variable, "no type element (Real, Integer, Boolean, String or Enumeration)");
        return;
    }
    if (!isOneOf(variable.causality, causalityNames)) {
        report.at(variable, "unknown causality " + quoted(variable.causality));
        return;
    }
    if (!isOneOf(variable.variability, variabilityNames)) {
        report.at(variable, "unknown variability " + quoted(variable.variability));
        return;
    }
    // There is no return here, so the remaining checks still run. This catches an attribute that
    // was written out, because readDescription gives a variable of another type without
    // variability 'discrete'.
    if (variable.variability == "continuous" && variable.type != "Real") {
        report.at(variable, "type " + variable.type + " cannot be continuous (only Real can)");
    }
    const auto* combination = findCombination(variable.causality, variable.variability);
    if (combination == nullptr) {
        report.at(variable, "causality " + quoted(variable.causality) + " with variability " +
                                quoted(variable.variability) + " is not allowed");
        return;
    }
    // Tests the attribute rather than variable.initial, since a default taken from the table is
    // allowed by definition.
    const char* initial = element->Attribute("initial");
    if (initial != nullptr) {
        const bool allowed = std::any_of(combination->initials.begin(), combination->initials.end(),
                                         [&](const char* value) { return std::strcmp(value, initial) == 0; });
        if (!allowed) {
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
    // These tests use the initial in effect, default included. A fixed parameter without the
    // attribute counts as 'exact' and needs a start; a continuous output counts as 'calculated'
    // and must not have one, unless it says 'exact' or 'approx', when it needs one. Inputs and the
    // independent variable have no initial, so their causality decides.
    const bool needsStart =
        variable.causality == "input" || variable.initial == "exact" || variable.initial == "approx";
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
    checkTypeElement(description, variable, report);
}

// Variables with the same value reference and base type are aliases of
// one value; FMI 2.0 allows them, but only one of a set may bring a start.
void checkValueReferences(const Description& description, const Report& report)
{
    // The key is base type and reference: Real 3 and Integer 3 fall into different sets, Integer 3
    // and Enumeration 3 into the same one.
    std::map<std::pair<std::string, std::uint32_t>, std::vector<const Variable*>> sets;
    for (const auto& variable : description.variables) {
        if (variable.valueReference && variable.typed != nullptr) {
            // Enumerations are read and written as Integers.
            const std::string base = variable.type == "Enumeration" ? "Integer" : variable.type;
            sets[{base, *variable.valueReference}].push_back(&variable);
        }
    }
    for (const auto& [key, members] : sets) {
        if (members.size() < 2) {
            continue;
        }
        std::vector<const Variable*> started;
        for (const auto* member : members) {
            // Constants are not counted, so aliases that are all constant may each carry a start
            // value.
            if (member->typed->Attribute("start") != nullptr && member->variability != "constant") {
                started.push_back(member);
            }
        }
        // One message per set, placed at the second variable with a start and naming the first, in
        // the order of the description.
        if (started.size() > 1) {
            report.at(*started[1], "shares value reference " + std::to_string(key.second) + " with " +
                                       quoted(started[0]->name) +
                                       " and both have a start value (an alias set may have one)");
        }
    }
}

// Reads a position in variables, counted from 1, and checks its range, so callers can subtract 1
// from the result without a further test. A missing attribute, '0' and a number above the count
// all give nullopt.
std::optional<std::size_t> variableIndex(const XMLElement* element, const char* attribute,
                                         const Description& description)
{
    const auto index = parseUnsigned32(trimmed(element->Attribute(attribute)));
    if (!index || *index < 1 || *index > description.variables.size()) {
        return std::nullopt;
    }
    return *index;
}

void checkUnknown(const XMLElement* unknown, const char* list, const Description& description,
                  const Report& report)
{
    const std::string prefix = std::string(list) + " Unknown: ";
    const auto dependencies = words(unknown->Attribute("dependencies"));
    // words has already split at blanks, so parseUnsigned32 can take each entry without trimming.
    for (const auto& dependency : dependencies) {
        const auto index = parseUnsigned32(dependency);
        if (!index || *index < 1 || *index > description.variables.size()) {
            report.at(unknown, prefix + "dependency " + quoted(dependency) + " is not the index of a variable");
        }
    }
    if (const char* kindsText = unknown->Attribute("dependenciesKind")) {
        const auto kinds = words(kindsText);
        // A missing dependencies attribute differs from a blank one. If both attributes are blank,
        // the two lists have length 0 and agree; dependenciesKind on its own is reported whatever
        // it holds.
        if (unknown->Attribute("dependencies") == nullptr || kinds.size() != dependencies.size()) {
            report.at(unknown, prefix + "dependenciesKind needs one entry per dependency");
        }
        for (const auto& kind : kinds) {
            if (!isOneOf(kind, dependencyKinds)) {
                report.at(unknown, prefix + "unknown dependenciesKind " + quoted(kind));
            }
        }
    }
}

// For Outputs and InitialUnknowns the check goes both ways: what is listed must be of the right
// kind, and what is of that kind must be listed. Derivatives has to be read before
// InitialUnknowns, because the set built from it decides which states and derivatives are unknowns
// of initialization.
void checkModelStructure(const Description& description, const Report& report)
{
    const auto* structure = description.root->FirstChildElement("ModelStructure");
    if (structure == nullptr) {
        report.at(description.root, "no ModelStructure element");
        return;
    }
    const auto& variables = description.variables;

    // Reads one list's indices, reporting bad and repeated ones.
    const auto listed = [&](const char* list) {
        // Out-of-range and repeated entries are reported but not stored, so the result holds
        // valid, distinct indices in document order.
        std::vector<std::pair<const XMLElement*, std::size_t>> entries;
        std::set<std::size_t> seen;
        const auto* element = structure->FirstChildElement(list);
        for (const auto* unknown = element != nullptr ? element->FirstChildElement("Unknown") : nullptr;
             unknown != nullptr; unknown = unknown->NextSiblingElement("Unknown")) {
            checkUnknown(unknown, list, description, report);
            const auto index = variableIndex(unknown, "index", description);
            if (!index) {
                report.at(unknown, std::string(list) + " Unknown: index " + quoted(unknown->Attribute("index")) +
                                       " is not the index of a variable (1.." +
                                       std::to_string(variables.size()) + ")");
            } else if (!seen.insert(*index).second) {
                report.at(unknown, std::string(list) + " lists variable " +
                                       quoted(variables[*index - 1].name) + " twice");
            } else {
                entries.emplace_back(unknown, *index);
            }
        }
        return entries;
    };
    // Takes the index as the XML counts it. The indices come from listed, which lets through 1 to
    // size(), so the subtraction stays within the vector.
    const auto& at = [&](std::size_t index) -> const Variable& { return variables[index - 1]; };
    const auto indexName = [&](std::size_t index) {
        return "index " + std::to_string(index) + " (" + quoted(at(index).name) + ")";
    };

    const auto outputs = listed("Outputs");
    std::set<std::size_t> outputSet;
    for (const auto& [unknown, index] : outputs) {
        outputSet.insert(index);
        if (at(index).causality != "output") {
            report.at(unknown, "Outputs lists " + indexName(index) + ", which has causality " +
                                   quoted(at(index).causality));
        }
    }
    const auto* outputsElement = structure->FirstChildElement("Outputs");
    for (const auto& variable : variables) {
        if (variable.causality == "output" && outputSet.count(variable.index) == 0) {
            // An output that is not listed has no entry to point at, so the message is placed at
            // Outputs or, without that element, at ModelStructure.
            report.at(outputsElement != nullptr ? outputsElement : structure,
                      "Outputs does not list output " + quoted(variable.name) + " (index " +
                          std::to_string(variable.index) + ")");
        }
    }

    std::set<std::size_t> derivativeSet;
    for (const auto& [unknown, index] : listed("Derivatives")) {
        const auto& variable = at(index);
        // The order of the two tests matters: a variable without a type element has an empty type,
        // so the first is true and the null typed is not used.
        if (variable.type != "Real" || variable.typed->Attribute("derivative") == nullptr) {
            report.at(unknown, "Derivatives lists " + indexName(index) +
                                   ", which is not a Real with a derivative attribute");
            continue;
        }
        derivativeSet.insert(index);
        // The derivative attribute holds the index of the state, and both ends of the pair go into
        // the set. If variable 5 is a Real with derivative 2, the set receives 5 and 2. An invalid
        // index adds no state.
        if (const auto state = variableIndex(variable.typed, "derivative", description)) {
            derivativeSet.insert(*state);
        }
    }

    // Initialization mode's unknowns: outputs, states and state derivatives
    // that are computed (initial approx or calculated), and calculated
    // parameters; every one of them, and nothing else.
    const auto isInitialUnknown = [&](const Variable& variable) {
        // A state with initial 'exact' starts from its given value and is no unknown, while its
        // derivative with 'calculated' is one. A calculatedParameter needs no such test, as its
        // rows in the table allow just calculated and approx.
        const bool computed = variable.initial == "approx" || variable.initial == "calculated";
        return variable.causality == "calculatedParameter" ||
               ((variable.causality == "output" || derivativeSet.count(variable.index) != 0) && computed);
    };
    std::set<std::size_t> initialSet;
    for (const auto& [unknown, index] : listed("InitialUnknowns")) {
        initialSet.insert(index);
        if (!isInitialUnknown(at(index))) {
            report.at(unknown, "InitialUnknowns lists " + indexName(index) + " (causality " +
                                   quoted(at(index).causality) + ", initial " + quoted(at(index).initial) +
                                   "), which is not an unknown of initialization");
        }
    }
    const auto* initialElement = structure->FirstChildElement("InitialUnknowns");
    for (const auto& variable : variables) {
        // A variable without a type element is passed over, since checkVariable has already
        // reported it for that.
        if (variable.typed != nullptr && isInitialUnknown(variable) && initialSet.count(variable.index) == 0) {
            report.at(initialElement != nullptr ? initialElement : structure,
                      "InitialUnknowns does not list " + quoted(variable.name) + " (index " +
                          std::to_string(variable.index) + ", causality " + quoted(variable.causality) +
                          ", initial " + quoted(variable.initial) + ")");
        }
    }
}

// ---------------------------------------------------------------- the archive

bool unsafeEntryName(const std::string& name)
{
    // Catches names that do not start at the archive's root: a leading '/', a ':' in second place
    // as in 'C:x', and any backslash, which Windows reads as a separator. An empty name is refused
    // too.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        (name.size() >= 2 && name[1] == ':')) {
        return true;
    }
    // Compares whole steps between slashes: 'a/../b' is caught at the step from 2 to 4, while
    // 'a..b/c' passes. For the last step find returns npos, which min turns into the end of the
    // name; begin then becomes size() + 1 and the loop ends.
    std::size_t begin = 0;
    while (begin <= name.size()) {
        const auto end = std::min(name.find('/', begin), name.size());
        if (end - begin == 2 && name.compare(begin, 2, "..") == 0) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

// Ties a folder under binaries/ to the suffix of its shared libraries. checkArchiveLayout looks
// for libraries in the listed folders only, so a file in another folder there does not count as a
// binary.
struct PlatformFolder {
    const char* name;
    const char* suffix;
};
const PlatformFolder platformFolders[] = {
    {"win32", ".dll"},     {"win64", ".dll"},     {"linux32", ".so"},
    {"linux64", ".so"},    {"darwin32", ".dylib"}, {"darwin64", ".dylib"},
};

// The value of a key in a Java properties text; enough of the format for
// the plain keys the library writes.
std::optional<std::string> propertyValue(const std::string& text, const std::string& key)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Either character ends a line, so a CR LF pair leaves an empty line between the two,
        // which the search for a first non-blank character skips.
        auto end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        const auto first = line.find_first_not_of(" \t\f");
        if (first == std::string::npos || line[first] == '#' || line[first] == '!') {
            continue;
        }
        line.erase(0, first);
        // The key runs to the first separator and is compared as a whole, so 'model.classes=x'
        // does not answer a search for 'model.class'.
        const auto keyEnd = line.find_first_of("=: \t\f");
        if (line.compare(0, keyEnd, key) != 0 || (keyEnd == std::string::npos && line.size() != key.size()) ||
            (keyEnd != std::string::npos && keyEnd != key.size())) {
            continue;
        }
        if (keyEnd == std::string::npos) {
            // A key alone on its line has an empty value, which a caller can tell from the nullopt
            // of an absent key.
            return std::string();
        }
        // In 'model.class = a.B' the key ends at 11, the next non-blank is the '=' at 12, and the
        // value starts at 14. A blank alone separates as well. At most one '=' or ':' is skipped,
        // so a further one belongs to the value, as do blanks at the end of the line.
        auto valueStart = line.find_first_not_of(" \t\f", keyEnd);
        if (valueStart != std::string::npos && (line[valueStart] == '=' || line[valueStart] == ':')) {
            valueStart = line.find_first_not_of(" \t\f", valueStart + 1);
        }
        return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------- public

std::string shownText(const std::string& text, std::size_t limit)
{
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The limit is measured on the output, escapes included, before each byte. With a limit of
        // 5, 'ab', a line feed and 'cd' first give 'ab\x0a', which is six characters, and the next
        // byte ends the text with the dots. A text that fits exactly is returned without them.
        if (shown.size() >= limit) {
            return shown + "...";
        }
        // A plain char may be signed, and a byte from 0x80 up would then be negative and count as
        // a control character. As unsigned it is copied unchanged, which keeps UTF-8 letters
        // readable.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 0x0f];
        } else {
            shown += text[i];
        }
    }
    return shown;
}


// Takes decimal digits with an optional leading '+' and nothing else. Callers that allow blanks
// must trim first, and even '-0' is refused.
std::optional<std::uint32_t> parseUnsigned32(const std::string& text)
{
    // A lone '+' leaves start at 0 and then fails in the loop as a character that is no digit. The
    // cap on the length counts leading zeros.
    std::size_t start = text.size() > 1 && text[0] == '+' ? 1 : 0;
    if (start == text.size() || text.size() - start > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Tested after each digit, so value is at most UINT32_MAX before the next multiplication
        // and the 64-bit result cannot overflow. '4294967295' passes; '4294967296' fails at its
        // last digit.
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Stops early when the text does not parse or the root element is another one, since the remaining
// checks would then mostly report things as missing. Otherwise the sections are checked one after
// another, and the problems come out in that order, not sorted by line.
std::vector<Problem> checkModelDescription(const std::string& xml)
{
    std::vector<Problem> problems;
    Description description;
    if (!readDescription(xml, description)) {
        // The error stays in the document that description owns, so it can still be read after
        // readDescription has failed. Without a line number the place is the file name alone.
        const auto line = description.document.ErrorLineNum();
        const char* detail = description.document.ErrorStr();
        problems.push_back({std::string(descriptionName) + (line > 0 ? ":" + std::to_string(line) : ""),
                            "does not parse as XML: " + shownText(detail != nullptr ? detail : "no element", 200)});
        return problems;
    }
    const Report report{problems};
    if (std::strcmp(description.root->Name(), "fmiModelDescription") != 0) {
        report.at(description.root, "the root element is " + quoted(description.root->Name()) +
                                        ", not fmiModelDescription");
        return problems;
    }
    checkRoot(description, report);
    checkUnitsAndTypes(description, report);
    if (description.root->FirstChildElement("ModelVariables") == nullptr) {
        report.at(description.root, "no ModelVariables element");
    }
    // Maps each name to the first variable that has it. The pointers stay valid because
    // description.variables no longer changes.
    std::map<std::string, const Variable*> names;
    for (const auto& variable : description.variables) {
        checkVariable(description, variable, report);
        // When the name is taken, emplace leaves the map as it was, so the lookup in the message
        // finds the first use, and a third use is reported against the first as well. Empty names
        // have been reported by checkVariable.
        if (!variable.name.empty() && !names.emplace(variable.name, &variable).second) {
            report.at(variable, "the name is used twice (first at line " +
                                    std::to_string(names[variable.name]->element->GetLineNum()) + ")");
        }
    }
    // The independent variable is time: at most one, and Real.
    const Variable* independent = nullptr;
    for (const auto& variable : description.variables) {
        if (variable.causality != "independent") {
            continue;
        }
        if (variable.typed != nullptr && variable.type != "Real") {
            report.at(variable, "the independent variable must be Real");
        }
        if (independent != nullptr) {
            report.at(variable, "a second independent variable (the first is " + quoted(independent->name) + ")");
        }
        // Keeps the first one, so each later one is reported against it.
        independent = independent != nullptr ? independent : &variable;
    }
    checkValueReferences(description, report);
    checkModelStructure(description, report);
    return problems;
}

// Parses the text by itself and reports nothing: a text that does not parse gives an empty list,
// and a name that is no C identifier is dropped. checkModelDescription words those problems. A
// name shared by both kinds is returned once, so checkArchiveLayout looks for its library once.
std::vector<std::string> modelIdentifiers(const std::string& xml)
{
    std::vector<std::string> identifiers;
    tinyxml2::XMLDocument document;
    if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS || document.RootElement() == nullptr) {
        return identifiers;
    }
    for (const char* kind : {"CoSimulation", "ModelExchange"}) {
        const auto* element = document.RootElement()->FirstChildElement(kind);
        const char* identifier = element != nullptr ? element->Attribute("modelIdentifier") : nullptr;
        if (identifier != nullptr && isIdentifierOfC(identifier) &&
            std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
            identifiers.push_back(identifier);
        }
    }
    return identifiers;
}

std::vector<Problem> checkArchiveLayout(const std::vector<FmuEntry>& entries,
                                        const std::vector<std::string>& modelIdentifiers)
{
    std::vector<Problem> problems;
    // Serves two purposes: a failed insert shows a repeated entry, and the finished set answers
    // the lookups for the description and the libraries below, so it must be filled first.
    std::set<std::string> names;
    bool hasSources = false;
    for (const auto& entry : entries) {
        const std::string shown = quoted(entry.name);
        if (unsafeEntryName(entry.name)) {
            problems.push_back({shown, "an absolute path, a drive, a '\\' or a '..' step: it would be "
                                       "unpacked outside the FMU"});
        }
        if (!entry.plainOrDeflated) {
            problems.push_back({shown, "compressed with a method other than store or deflate"});
        }
        if (entry.encrypted) {
            problems.push_back({shown, "encrypted"});
        }
        if (!names.insert(entry.name).second) {
            problems.push_back({shown, "the archive holds this entry twice"});
        }
        hasSources = hasSources || entry.name.rfind("sources/", 0) == 0;
    }
    if (names.count(descriptionName) == 0) {
        problems.push_back({descriptionName, "missing from the root of the FMU"});
    }
    if (modelIdentifiers.empty()) {
        return problems; // the description's own problems say why
    }
    bool anyBinary = false;
    for (const auto& platform : platformFolders) {
        const std::string folder = std::string("binaries/") + platform.name + "/";
        // The name has to be longer than the folder's, so a bare directory entry such as
        // 'binaries/win64/' does not make the platform count as present.
        const bool present = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name.size() > folder.size() && name.rfind(folder, 0) == 0;
        });
        if (!present) {
            continue;
        }
        for (const auto& identifier : modelIdentifiers) {
            // For the identifier Tank and the folder linux64 this looks for
            // 'binaries/linux64/Tank.so'. A platform that is present must hold a library for each
            // identifier.
            if (names.count(folder + identifier + platform.suffix) != 0) {
                anyBinary = true;
            } else {
                problems.push_back({folder, "no " + identifier + platform.suffix +
                                                " (the library of modelIdentifier " + quoted(identifier) + ")"});
            }
        }
    }
    // One library found on one platform is enough, and so is an entry under sources/, from which
    // an importer can build its own. front() is valid because an empty list has returned above.
    if (!anyBinary && !hasSources) {
        problems.push_back({"binaries/", "no binaries/<platform>/" + modelIdentifiers.front() +
                                             "<suffix> for any platform, and no sources/"});
    }
    return problems;
}

// Gives nullopt without the jar, the properties text or the key, but an empty string when the key
// has no value, so a caller has to test for both.
std::optional<std::string> modelClassOf(const FmuContents& fmu)
{
    if (!isBvfmuFmu(fmu.entries) || !fmu.modelProperties) {
        return std::nullopt;
    }
    return propertyValue(*fmu.modelProperties, "model.class");
}

// Recognises the library by the exact path of its jar. validateFmu uses the answer to decide
// whether checkLibraryLayout applies.
bool isBvfmuFmu(const std::vector<FmuEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const FmuEntry& entry) { return entry.name == libraryJarName; });
}

// With n outputs and m inputs and parameters, the outputs take references 0..n-1, their copies
// n..2n-1, and the rest 2n..2n+m-1; for n = 2 and m = 3 that is 0..1, 2..3 and 4..6. The variables
// are sorted into lists first, because both counts must be known before a reference can be judged.
// The properties come before that, as they need no readable description.
std::vector<Problem> checkLibraryLayout(const std::string& xml,
                                        const std::optional<std::string>& modelProperties)
{
    std::vector<Problem> problems;
    if (!modelProperties) {
        problems.push_back({propertiesName, "missing; the library reads the model class from it"});
    } else {
        const auto modelClass = propertyValue(*modelProperties, "model.class");
        if (!modelClass || modelClass->empty()) {
            problems.push_back({propertiesName, "names no model.class"});
        }
    }

    Description description;
    if (!readDescription(xml, description) ||
        std::strcmp(description.root->Name(), "fmiModelDescription") != 0) {
        return problems; // reported by checkModelDescription
    }
    const Report report{problems};
    const std::string layout = " (the library's layout: outputs from 0, their copies, then inputs and "
                               "parameters)";

    if (const auto* exchange = description.root->FirstChildElement("ModelExchange")) {
        report.at(exchange, "a ModelExchange element: the library offers co-simulation only");
    }
    if (const auto* coSimulation = description.root->FirstChildElement("CoSimulation")) {
        // canRunAsynchronuously is spelled as in the FMI 2.0 standard; another spelling would not
        // match the attribute.
        for (const char* flag : {"canInterpolateInputs", "canRunAsynchronuously", "canGetAndSetFMUstate",
                                 "canSerializeFMUstate", "providesDirectionalDerivative"}) {
            // An absent or malformed flag counts as false here, and checkRoot reports the
            // malformed one.
            if (parseBoolean(coSimulation->Attribute(flag)).value_or(false)) {
                report.at(coSimulation, std::string(flag) + " is true, but the library cannot do that");
            }
        }
        const auto order = parseUnsigned32(trimmed(coSimulation->Attribute("maxOutputDerivativeOrder")));
        if (order && *order > 0) {
            report.at(coSimulation, "maxOutputDerivativeOrder is above 0, but the library has no output "
                                    "derivatives");
        }
    }

    std::vector<const Variable*> outputs;
    std::vector<const Variable*> settable;
    // Maps each reference to the first variable that has it. Being ordered, it also makes the last
    // loop report in order of reference.
    std::map<std::uint32_t, const Variable*> byReference;
    for (const auto& variable : description.variables) {
        if (!variable.valueReference) {
            continue; // reported by checkModelDescription
        }
        if (variable.typed != nullptr && variable.type != "Real") {
            report.at(variable, "type " + variable.type + ": the library exchanges Real values only");
        }
        const auto [previous, fresh] = byReference.emplace(*variable.valueReference, &variable);
        if (!fresh) {
            report.at(variable, "value reference " + std::to_string(*variable.valueReference) +
                                    " is also the one of " + quoted(previous->second->name) +
                                    ": the library has no aliases");
            // A variable with a repeated reference stays out of both lists, so it does not enlarge
            // the counts from which the limits of the blocks are computed.
            continue;
        }
        if (variable.causality == "output") {
            outputs.push_back(&variable);
        } else if (variable.causality == "input" || variable.causality == "parameter") {
            settable.push_back(&variable);
        }
    }
    const std::uint32_t outputCount = static_cast<std::uint32_t>(outputs.size());
    for (const auto* output : outputs) {
        // The references in this list are distinct, so when all n of them are below n they fill
        // 0..n-1 without a gap. The loop body runs only with at least one output, so the
        // subtraction in the message does not wrap.
        if (*output->valueReference >= outputCount) {
            report.at(*output, "output with value reference " + std::to_string(*output->valueReference) +
                                   "; the " + std::to_string(outputCount) + " outputs take 0.." +
                                   std::to_string(outputCount - 1) + layout);
        }
    }

    // The copy block is optional: a description that lists none of the
    // copies is complete, since the library is never asked for them.
    const bool copiesListed = std::any_of(byReference.begin(), byReference.end(), [&](const auto& entry) {
        // An input or parameter in this range is no copy but a variable outside its own block,
        // which is reported further down. Without outputs the range is empty and the answer is
        // false.
        return entry.first >= outputCount && entry.first < 2 * outputCount &&
               entry.second->causality != "input" && entry.second->causality != "parameter";
    });
    // Stays at twice the output count even when no copies are listed, as their numbers remain
    // reserved: with 2 outputs the first input or parameter is at 4 either way.
    const std::uint32_t settableStart = 2 * outputCount;
    if (copiesListed) {
        for (std::uint32_t i = 0; i < outputCount; ++i) {
            // Output i and its copy at outputCount + i. Unit and variability are compared only
            // when an output really is at i; otherwise just the copy's causality is judged. The
            // units are those in effect, so one may come from a declared type and the other from
            // the variable.
            const auto original = byReference.find(i);
            const auto copy = byReference.find(outputCount + i);
            if (copy == byReference.end()) {
                // ModelVariables is present here, because copiesListed can be true only if a
                // variable was read from it.
                report.at(description.root->FirstChildElement("ModelVariables"),
                          "the output copies are listed, but value reference " + std::to_string(outputCount + i) +
                              " (the copy of output " + std::to_string(i) + ") is missing");
                continue;
            }
            const auto& variable = *copy->second;
            if (variable.causality != "local") {
                report.at(variable, "value reference " + std::to_string(outputCount + i) +
                                        " lies in the output copy block, but the variable has causality " +
                                        quoted(variable.causality) + layout);
            } else if (original != byReference.end() && original->second->causality == "output" &&
                       (variable.unit != original->second->unit ||
                        variable.variability != original->second->variability)) {
                report.at(variable, "the copy of output " + quoted(original->second->name) +
                                        " differs from it in unit or variability");
            }
        }
    }
    // Each input and parameter must lie in the block right after the
    // copies; a variable outside it is named (whoever took its place is then
    // inside, so a shifted block shows as the variables that left it).
    const std::uint32_t settableEnd = settableStart + static_cast<std::uint32_t>(settable.size());
    for (const auto* variable : settable) {
        const auto reference = *variable->valueReference;
        if (reference < settableStart || reference >= settableEnd) {
            report.at(*variable, variable->causality + " with value reference " + std::to_string(reference) +
                                     ", outside " + std::to_string(settableStart) + ".." +
                                     std::to_string(settableEnd - 1) + " where the " +
                                     std::to_string(settable.size()) + " inputs and parameters lie" + layout);
        }
    }
    // Reports what fits none of the blocks, such as an independent variable or a local one beyond
    // the copies. Members of a listed copy block are skipped, since the loop over the copies has
    // judged them.
    for (const auto& [reference, variable] : byReference) {
        const bool copy = copiesListed && reference >= outputCount && reference < 2 * outputCount;
        if (variable->causality != "output" && variable->causality != "input" &&
            variable->causality != "parameter" && !copy) {
            report.at(*variable, "causality " + quoted(variable->causality) + " at value reference " +
                                     std::to_string(reference) + " has no place in the library's layout" +
                                     layout);
        }
    }
    return problems;
}

// An FMU that was not opened gives an empty list, so a caller needs fmu.opened to tell that from
// an FMU without problems.
std::vector<Problem> validateFmu(const FmuContents& fmu)
{
    std::vector<Problem> problems;
    const auto append = [&](std::vector<Problem> more) {
        problems.insert(problems.end(), more.begin(), more.end());
    };
    if (!fmu.opened) {
        return problems;
    }
    // Without a description the text is empty, modelIdentifiers finds nothing in it, and
    // checkArchiveLayout ends after the entries and the missing file. The checks of the
    // description are then skipped.
    const std::string xml = fmu.modelDescription.value_or("");
    append(checkArchiveLayout(fmu.entries, modelIdentifiers(xml)));
    if (fmu.modelDescription) {
        append(checkModelDescription(xml));
        // Comes after the general checks, which supply the reports that checkLibraryLayout leaves
        // out, such as XML that does not parse or a variable without a value reference.
        if (isBvfmuFmu(fmu.entries)) {
            append(checkLibraryLayout(xml, fmu.modelProperties));
        }
    }
    return problems;
}
