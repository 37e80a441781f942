#ifndef BVFMU_SIM_DESCRIPTION_RULES_H
#define BVFMU_SIM_DESCRIPTION_RULES_H

#include <string>
#include <string_view>
#include <vector>

#include "description_reader.h"

// The rules of the FMI 2.0 model description, each over what
// readDescription read, each adding its problems to a Report. A problem
// that a run cannot live with is reported as blocking.

// Every rule, in the order root, units and types, variables, alias sets,
// ModelStructure; after what reading itself found.
std::vector<Problem> checkModelDescription(const ReadDescription& description);
std::vector<Problem> checkModelDescription(const std::string& xml);

// Adds through addProblem: past problemLimit only a first blocking problem
// is kept. A rule that may find millions asks cut() to stop early.
struct Report {
    std::vector<Problem>& problems;
    bool cut() const { return problemsCut(problems); }
    void add(const tinyxml2::XMLElement* element, const std::string& what, bool blocksRun) const;
    void at(const tinyxml2::XMLElement* element, const std::string& what) const;
    void at(const ReadVariable& variable, const std::string& what) const;
    void blocking(const tinyxml2::XMLElement* element, const std::string& what) const;
    void blocking(const ReadVariable& variable, const std::string& what) const;
};

// Names, value references and types of every variable; the root, units,
// types and the default experiment.
void checkRoot(const ReadDescription& description, const Report& report);
void checkUnitsAndTypes(const ReadDescription& description, const Report& report);
void checkVariables(const ReadDescription& description, const Report& report);
// Alias sets and ModelStructure (description_structure.cpp).
void checkValueReferences(const ReadDescription& description, const Report& report);
void checkModelStructure(const ReadDescription& description, const Report& report);
// Whether a name follows variableNamingConvention="structured".
bool isStructuredName(const std::string& name);

// An attribute's text, empty when it is absent.
inline std::string_view textOf(const char* text) { return text != nullptr ? text : ""; }
// A text of the FMU quoted in a message.
std::string quoted(const char* text);
std::string quoted(const std::string& text);
std::string shownAttribute(const std::string& text, std::size_t most = 60);

template <std::size_t N>
bool isOneOf(const std::string& word, const char* const (&names)[N])
{
    for (const char* name : names) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

#endif
