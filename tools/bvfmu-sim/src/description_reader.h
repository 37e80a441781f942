#ifndef BVFMU_SIM_DESCRIPTION_READER_H
#define BVFMU_SIM_DESCRIPTION_READER_H

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "problem.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// modelDescription.xml as read once, for the run, `validate`, `info` and
// `plot` alike: the parsed document and, per variable, what every use of it
// needs. Reading refuses only what leaves no document (it does not parse, a
// NUL in it); the rules in description_rules.h say what else is wrong.
struct ReadVariable {
    const tinyxml2::XMLElement* element = nullptr;
    int index = 0; // 1-based, as ModelStructure counts
    std::string name;
    std::optional<std::uint32_t> valueReference;
    std::string causality;   // as written, "local" when absent
    std::string variability; // as written; else continuous for Real, discrete for the rest
    std::string initial;     // the value in effect; empty when none applies
    const tinyxml2::XMLElement* typed = nullptr; // the Real, Integer, ... child
    std::string type;                            // its name; empty without one
    std::string unit;                            // the variable's, else its declared type's
};

struct ReadDescription {
    std::unique_ptr<tinyxml2::XMLDocument> document;
    const tinyxml2::XMLElement* root = nullptr; // null: nothing could be read
    std::vector<Problem> problems;              // why nothing could be read
    std::vector<ReadVariable> variables;
    std::map<std::string, const tinyxml2::XMLElement*> units;       // name -> Unit
    std::map<std::string, const tinyxml2::XMLElement*> simpleTypes; // name -> the SimpleType's type child
    bool structuredNames = false;

    ReadDescription();
    ReadDescription(ReadDescription&&) noexcept;
    ReadDescription& operator=(ReadDescription&&) noexcept;
    ~ReadDescription();
};

ReadDescription readDescription(const std::string& xml);

extern const char* const descriptionFileName; // "modelDescription.xml"

// "modelDescription.xml:LINE" of an element.
std::string descriptionLine(const tinyxml2::XMLElement* element);

// FMI 2.0's table of causality and variability, with the values of initial
// each allows; the first is the default, none means initial must be absent.
struct Combination {
    const char* causality;
    const char* variability;
    std::vector<const char*> initials;
};
const Combination* findCombination(const std::string& causality, const std::string& variability);

// The children of `parent` named `name`, in order; none for a null parent.
std::vector<const tinyxml2::XMLElement*> childrenNamed(const tinyxml2::XMLElement* parent, const char* name);

// The Real, Integer, Boolean, String or Enumeration child of an element.
const tinyxml2::XMLElement* typeChild(const tinyxml2::XMLElement* element);

#endif
