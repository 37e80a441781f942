/*
 * Checks the links that a model description makes between its variables: shared value references,
 * and the index lists of ModelStructure. checkModelStructure reads a list of Unknown elements,
 * lets checkUnknown test each one's dependency attributes, and keeps only entries with a valid,
 * first-seen index; the Outputs, Derivatives and InitialUnknowns rules then work on those entries.
 * Derivatives has to be handled before InitialUnknowns, because it collects the states and
 * derivatives by which initialization unknowns are recognised. Apart from this, isStructuredName
 * runs a small recursive descent parser over one name. Problems go to the Report passed in, and
 * the description itself is not changed.
 */
#include "description_rules.h"

#include <cstring>
#include <map>
#include <set>

#include <tinyxml2.h>

#include "text.h"

using tinyxml2::XMLElement;

namespace {

const char* const dependencyKinds[] = {"dependent", "constant", "fixed", "tunable", "discrete"};

// ---------------------------------------------------------------- structured names

// FMI 2.0's grammar of names under variableNamingConvention="structured":
//   name       = identifier | "der(" identifier ["," unsignedInteger] ")"
//   identifier = bname [arrayIndices] {"." bname [arrayIndices]}
//   bname      = nondigit {nondigit | digit} | qname
//   qname      = "'" (qchar | escape) {qchar | escape} "'"
struct NameReader {
    // Held by reference, so the string has to outlive the reader.
    const std::string& text;
    // Position of the next unread character. The parsing methods move it forward and do not
    // restore it on failure, so after a false result the reader cannot be used to try another
    // rule.
    std::size_t at = 0;

    bool more() const { return at < text.size(); }
    // The '\0' returned at the end is neither a digit nor a nondigit, so the scanning loops stop
    // there without a bounds check of their own.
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

    // Needs at least one digit but computes no value, so a long run of digits cannot overflow.
    bool unsignedInteger()
    {
        const auto start = at;
        while (digit(peek())) {
            ++at;
        }
        return at > start;
    }
    bool qname()
    {
        if (!take('\'')) {
            return false;
        }
        const auto start = at;
        while (more() && peek() != '\'') {
            // The position moves past the character before it is classified, so in the escape
            // branch text[at] is already the character after the backslash. In 'a\'b' the inner
            // quote is consumed there and does not end the loop.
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
        // Rejects the empty name '' through the first test and a missing closing quote through the
        // second.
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
    // Indices are optional, so having no bracket counts as success. Once a bracket is open, each
    // comma must be followed by digits: a[1,2] passes, while a[], a[1,] and a[1, 2] with a space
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
    bool name()
    {
        if (text.compare(0, 4, "der(") == 0) {
            at = 4;
            // The order after the comma is optional, but a comma without digits fails. For
            // der(x,2) the identifier stops at the comma, the 2 is read as the order, and the
            // closing bracket must then be the last character.
            if (!identifier() || (take(',') && !unsignedInteger())) {
                return false;
            }
            return take(')') && !more();
        }
        return identifier() && !more();
    }
};

// Reads an attribute as a one-based variable index. With 5 variables 1 to 5 are accepted, while 0
// and 6 give nullopt, so a caller may subtract 1 from a result and use it on
// description.variables.
std::optional<std::size_t> variableIndex(const XMLElement* element, const char* attribute,
                                         const ReadDescription& description)
{
    const auto index = parseUnsigned32(textOf(element->Attribute(attribute)));
    if (!index || *index < 1 || *index > description.variables.size()) {
        return std::nullopt;
    }
    return *index;
}

void checkUnknown(const XMLElement* unknown, const char* list, const ReadDescription& description,
                  const Report& report)
{
    // The lists are read word by word and counted to their end, each word
    // checked until the report is cut: any further problem would be left out.
    const std::string prefix = std::string(list) + " Unknown: ";
    const std::string_view dependencies = textOf(unknown->Attribute("dependencies"));
    std::size_t dependencyCount = 0;
    std::string_view word;
    // The count is raised in the loop header, so the continue below still counts the word. The
    // comparison with dependenciesKind needs the full number even once the report is cut.
    for (std::size_t at = 0; nextWord(dependencies, at, word); ++dependencyCount) {
        if (report.cut()) {
            continue;
        }
        const auto index = parseUnsigned32(word);
        if (!index || *index < 1 || *index > description.variables.size()) {
            report.at(unknown, prefix + "dependency " + quoted(std::string(word)) + " is not the index of a variable");
        }
    }
    if (const char* kindsText = unknown->Attribute("dependenciesKind")) {
        const std::string_view kinds = kindsText;
        std::size_t kindCount = 0;
        for (std::size_t at = 0; nextWord(kinds, at, word);) {
            ++kindCount;
        }
        // A missing dependencies attribute is tested separately, because textOf turns it into
        // empty text and its count of 0 would match an empty dependenciesKind. With dependencies
        // "1 2 4" and kinds "fixed dependent", 3 against 2 is reported.
        if (unknown->Attribute("dependencies") == nullptr || kindCount != dependencyCount) {
            report.at(unknown, prefix + "dependenciesKind needs one entry per dependency");
        }
        for (std::size_t at = 0; !report.cut() && nextWord(kinds, at, word);) {
            if (!isOneOf(std::string(word), dependencyKinds)) {
                report.at(unknown, prefix + "unknown dependenciesKind " + quoted(std::string(word)));
            }
        }
    }
}

} // namespace

bool isStructuredName(const std::string& name)
{
    NameReader reader{name};
    return reader.name();
}

void checkValueReferences(const ReadDescription& description, const Report& report)
{
    // Keyed by base type as well as reference, so a Real and an Integer that both use reference 7
    // are not aliases, while an Integer and an Enumeration are. The pointers refer to elements of
    // description.variables, which stays unchanged during the call.
    std::map<std::pair<std::string, std::uint32_t>, std::vector<const ReadVariable*>> sets;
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
        std::vector<const ReadVariable*> started;
        for (const auto* member : members) {
            // Constants are left out, so a constant with a start value may share a reference with
            // one other variable that has a start.
            if (member->typed->Attribute("start") != nullptr && member->variability != "constant") {
                started.push_back(member);
            }
        }
        // One problem is reported per alias set, placed at the second variable with a start and
        // naming the first, even if three or more have one.
        if (started.size() > 1) {
            report.at(*started[1], "shares value reference " + std::to_string(key.second) + " with " +
                                       quoted(started[0]->name) +
                                       " and both have a start value (an alias set may have one)");
        }
    }
}

void checkModelStructure(const ReadDescription& description, const Report& report)
{
    // The root must not be null here, as it is used without a test.
    const auto* structure = description.root->FirstChildElement("ModelStructure");
    if (structure == nullptr) {
        report.at(description.root, "no ModelStructure element");
        return;
    }
    const auto& variables = description.variables;

    // Reads one list's indices, reporting bad and repeated ones.
    const auto listed = [&](const char* list) {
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
    // Takes a one-based index with no range check; the indices passed to it come from listed,
    // which has already validated them.
    const auto& at = [&](std::size_t index) -> const ReadVariable& { return variables[index - 1]; };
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
        // The lookup relies on variable.index being the same one-based position that the lists
        // use.
        if (variable.causality == "output" && outputSet.count(variable.index) == 0) {
            // Without an Outputs element the problem is placed at ModelStructure instead.
            // InitialUnknowns below does the same.
            report.at(outputsElement != nullptr ? outputsElement : structure,
                      "Outputs does not list output " + quoted(variable.name) + " (index " +
                          std::to_string(variable.index) + ")");
        }
    }

    std::set<std::size_t> derivativeSet;
    for (const auto& [unknown, index] : listed("Derivatives")) {
        const auto& variable = at(index);
        if (variable.type != "Real" || variable.typed->Attribute("derivative") == nullptr) {
            report.at(unknown, "Derivatives lists " + indexName(index) +
                                   ", which is not a Real with a derivative attribute");
            // A rejected entry stays out of derivativeSet, so it does not by itself make the
            // variable an unknown of initialization.
            continue;
        }
        derivativeSet.insert(index);
        // The derivative attribute holds the index of the state. If variable 3 has derivative="1",
        // both 3 and 1 enter the set, so the state is covered although Derivatives lists only 3.
        if (const auto state = variableIndex(variable.typed, "derivative", description)) {
            derivativeSet.insert(*state);
        }
    }

    // Initialization mode's unknowns: outputs, states and state derivatives
    // that are computed (initial approx or calculated), and calculated
    // parameters; every one of them, and nothing else.
    const auto isInitialUnknown = [&](const ReadVariable& variable) {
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
        if (variable.typed != nullptr && isInitialUnknown(variable) && initialSet.count(variable.index) == 0) {
            report.at(initialElement != nullptr ? initialElement : structure,
                      "InitialUnknowns does not list " + quoted(variable.name) + " (index " +
                          std::to_string(variable.index) + ", causality " + quoted(variable.causality) +
                          ", initial " + quoted(variable.initial) + ")");
        }
    }
}

