/*
 * Checks the contents of an FMU and collects every finding in a list of problems instead of
 * stopping at the first. validateFmu drives it: it parses the description once, takes the model
 * identifiers from it to learn which libraries the archive must hold, and then has the archive,
 * the description and, for an FMU built with bvfmu, the library's layout checked. The layout check
 * sorts the variables into outputs and settable ones before it compares value references with the
 * ranges that follow from those counts. The functions share no state beyond the parsed description
 * handed to them.
 */
#include "validate.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <tinyxml2.h>

#include "description_rules.h"
#include "text.h"

using tinyxml2::XMLElement;

namespace {

const char* const propertiesName = "resources/model.properties";
// isBvfmuFmu looks for exactly this entry name, so it decides whether validateFmu applies the
// library's layout rules and whether modelClassOf gives an answer.
const char* const libraryJarName = "resources/bvfmu-java.jar";

// ---------------------------------------------------------------- the archive

bool unsafeEntryName(const std::string& name)
{
    // A backslash is refused anywhere in the name because Windows takes it for a separator, and a
    // ':' in second place because "C:x" names a drive there.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        (name.size() >= 2 && name[1] == ':')) {
        return true;
    }
    std::size_t begin = 0;
    // Goes through the name one '/'-separated step at a time. In "a/../b" the second step is
    // refused, while "a..b" passes because the two dots must make up a whole step. begin may equal
    // the size, which gives an empty last step after a trailing '/'; the next begin lies past the
    // end and stops the loop.
    while (begin <= name.size()) {
        const auto end = std::min(name.find('/', begin), name.size());
        if (end - begin == 2 && name.compare(begin, 2, "..") == 0) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

struct PlatformFolder {
    const char* name;
    const char* suffix;
};
// The platform folder names of FMI 2.0, each with the suffix its shared libraries carry;
// checkArchiveLayout looks at no other folder under binaries/.
const PlatformFolder platformFolders[] = {
    {"win32", ".dll"},     {"win64", ".dll"},     {"linux32", ".so"},
    {"linux64", ".so"},    {"darwin32", ".dylib"}, {"darwin64", ".dylib"},
};

// The value of a key in a Java properties text; enough of the format for
// the plain keys the library writes.
std::optional<std::string> propertyValue(const std::string& text, const std::string& key)
{
    // Returns at the first line that holds the key. nullopt means that no line has it, an empty
    // string that it stands there without a value.
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Either character ends a line, so a CR LF pair leaves an empty line between them, which
        // is skipped as blank.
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
        // The key runs to the first separator and must match as a whole: in "model.classpath=x" it
        // ends at 15, so it is not taken for "model.class", which ends at 11.
        const auto keyEnd = line.find_first_of("=: \t\f");
        if (line.compare(0, keyEnd, key) != 0 || (keyEnd == std::string::npos && line.size() != key.size()) ||
            (keyEnd != std::string::npos && keyEnd != key.size())) {
            continue;
        }
        if (keyEnd == std::string::npos) {
            return std::string();
        }
        // Skips blanks, at most one '=' or ':' and blanks again. In "model.class = a.B" the key
        // ends at 11, the '=' is at 12 and the value starts at 14. A second '=' belongs to the
        // value, and so do blanks at the end of the line.
        auto valueStart = line.find_first_not_of(" \t\f", keyEnd);
        if (valueStart != std::string::npos && (line[valueStart] == '=' || line[valueStart] == ':')) {
            valueStart = line.find_first_not_of(" \t\f", valueStart + 1);
        }
        return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> modelIdentifiers(const ReadDescription& description)
{
    std::vector<std::string> identifiers;
    if (description.root == nullptr) {
        return identifiers;
    }
    for (const char* kind : {"CoSimulation", "ModelExchange"}) {
        const auto* element = description.root->FirstChildElement(kind);
        const char* identifier = element != nullptr ? element->Attribute("modelIdentifier") : nullptr;
        // checkArchiveLayout builds file names from these, so anything but a C identifier is left
        // out. An identifier shared by both elements is listed once; otherwise a missing library
        // would be reported twice.
        if (identifier != nullptr && isCIdentifier(identifier) &&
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
    std::set<std::string> names;
    bool hasSources = false;
    for (const auto& entry : entries) {
        const std::string shown = quoted(entry.name);
        if (unsafeEntryName(entry.name)) {
            addProblem(problems, {shown, "an absolute path, a drive, a '\\' or a '..' step: it would be "
                                         "unpacked outside the FMU"});
        }
        if (!entry.plainOrDeflated) {
            addProblem(problems, {shown, "compressed with a method other than store or deflate"});
        }
        if (entry.encrypted) {
            addProblem(problems, {shown, "encrypted"});
        }
        // The set refuses a name it already holds, so the second and each later entry of that name
        // is reported. The set also serves the lookups below.
        if (!names.insert(entry.name).second) {
            addProblem(problems, {shown, "the archive holds this entry twice"});
        }
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        hasSources = hasSources || entry.name.rfind("sources/", 0) == 0;
    }
    if (names.count(descriptionFileName) == 0) {
        addProblem(problems, {descriptionFileName, "missing from the root of the FMU"});
    }
    if (modelIdentifiers.empty()) {
        return problems; // the description's own problems say why
    }
    bool anyBinary = false;
    for (const auto& platform : platformFolders) {
        const std::string folder = std::string("binaries/") + platform.name + "/";
        // The name must be longer than the folder: an entry for the bare folder "binaries/win64/"
        // does not make the platform present, and no library is asked of it.
        const bool present = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name.size() > folder.size() && name.rfind(folder, 0) == 0;
        });
        if (!present) {
            continue;
        }
        // A platform that is present needs a library for every identifier: with "Pump" in win64
        // that is binaries/win64/Pump.dll. One library found on any platform is enough for
        // anyBinary.
        for (const auto& identifier : modelIdentifiers) {
            if (names.count(folder + identifier + platform.suffix) != 0) {
                anyBinary = true;
            } else {
                addProblem(problems, {folder, "no " + identifier + platform.suffix +
                                                  " (the library of modelIdentifier " + quoted(identifier) + ")"});
            }
        }
    }
    // An FMU with sources/ needs no binaries. Naming the first identifier in the message is
    // possible because an empty list has returned above.
    if (!anyBinary && !hasSources) {
        addProblem(problems, {"binaries/", "no binaries/<platform>/" + modelIdentifiers.front() +
                                               "<suffix> for any platform, and no sources/"});
    }
    return problems;
}

std::optional<std::string> modelClassOf(const FmuContents& fmu)
{
    if (!isBvfmuFmu(fmu.entries) || !fmu.modelProperties) {
        return std::nullopt;
    }
    return propertyValue(*fmu.modelProperties, "model.class");
}

bool isBvfmuFmu(const std::vector<FmuEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const FmuEntry& entry) { return entry.name == libraryJarName; });
}

std::vector<Problem> checkLibraryLayout(const std::string& xml,
                                        const std::optional<std::string>& modelProperties)
{
    // The temporary description lives until the whole call has returned, so the pointers the other
    // overload takes into it stay valid.
    return checkLibraryLayout(readDescription(xml), modelProperties);
}

std::vector<Problem> checkLibraryLayout(const ReadDescription& description,
                                        const std::optional<std::string>& modelProperties)
{
    std::vector<Problem> problems;
    if (!modelProperties) {
        problems.push_back({propertiesName, "missing; the library reads the model class from it"});
    } else {
        // A key without a value gives an empty string rather than nullopt, so both are tested. A
        // problem with the properties does not end the check, as the value references can be
        // judged without them.
        const auto modelClass = propertyValue(*modelProperties, "model.class");
        if (!modelClass || modelClass->empty()) {
            problems.push_back({propertiesName, "names no model.class"});
        }
    }

    if (description.root == nullptr ||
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
        // canRunAsynchronuously is the spelling FMI 2.0 itself uses for the attribute; with the
        // usual spelling the lookup would no longer find it. A value parseBoolean cannot read
        // counts as false here.
        for (const char* flag : {"canInterpolateInputs", "canRunAsynchronuously", "canGetAndSetFMUstate",
                                 "canSerializeFMUstate", "providesDirectionalDerivative"}) {
            if (parseBoolean(textOf(coSimulation->Attribute(flag))).value_or(false)) {
                report.at(coSimulation, std::string(flag) + " is true, but the library cannot do that");
            }
        }
        const auto order = parseUnsigned32(textOf(coSimulation->Attribute("maxOutputDerivativeOrder")));
        if (order && *order > 0) {
            report.at(coSimulation, "maxOutputDerivativeOrder is above 0, but the library has no output "
                                    "derivatives");
        }
    }

    // These hold pointers into description.variables, which must not change or go away while they
    // are in use.
    std::vector<const ReadVariable*> outputs;
    std::vector<const ReadVariable*> settable;
    std::map<std::uint32_t, const ReadVariable*> byReference;
    for (const auto& variable : description.variables) {
        if (!variable.valueReference) {
            continue; // reported by checkModelDescription
        }
        if (variable.typed != nullptr && variable.type != "Real") {
            report.at(variable, "type " + variable.type + ": the library exchanges Real values only");
        }
        // emplace keeps the first variable with a reference. A later one is left out of `outputs`
        // and `settable` too, since counting it would move every range computed from their sizes.
        const auto [previous, fresh] = byReference.emplace(*variable.valueReference, &variable);
        if (!fresh) {
            report.at(variable, "value reference " + std::to_string(*variable.valueReference) +
                                    " is also the one of " + quoted(previous->second->name) +
                                    ": the library has no aliases");
            continue;
        }
        if (variable.causality == "output") {
            outputs.push_back(&variable);
        } else if (variable.causality == "input" || variable.causality == "parameter") {
            settable.push_back(&variable);
        }
    }
    // With n outputs the layout is 0..n-1 for the outputs, n..2n-1 for their copies and from 2n on
    // for the inputs and parameters. Two outputs and three settable variables thus take 0..1, 2..3
    // and 4..6. References are unique by now, so if no output is reported below, the outputs fill
    // their range without a gap.
    const std::uint32_t outputCount = static_cast<std::uint32_t>(outputs.size());
    for (const auto* output : outputs) {
        if (*output->valueReference >= outputCount) {
            report.at(*output, "output with value reference " + std::to_string(*output->valueReference) +
                                   "; the " + std::to_string(outputCount) + " outputs take 0.." +
                                   std::to_string(outputCount - 1) + layout);
        }
    }

    // The copy block is optional: a description that lists none of the
    // copies is complete, since the library is never asked for them.
    const bool copiesListed = std::any_of(byReference.begin(), byReference.end(), [&](const auto& entry) {
        // Inputs and parameters are no sign of copies. If they counted, a settable block that
        // starts too low would also bring a report for each missing copy.
        return entry.first >= outputCount && entry.first < 2 * outputCount &&
               entry.second->causality != "input" && entry.second->causality != "parameter";
    });
    // The copies' references stay reserved even when none is listed, so the inputs and parameters
    // start at 2n in either case.
    const std::uint32_t settableStart = 2 * outputCount;
    if (copiesListed) {
        for (std::uint32_t i = 0; i < outputCount; ++i) {
            const auto original = byReference.find(i);
            const auto copy = byReference.find(outputCount + i);
            if (copy == byReference.end()) {
                report.at(description.root->FirstChildElement("ModelVariables"),
                          "the output copies are listed, but value reference " + std::to_string(outputCount + i) +
                              " (the copy of output " + std::to_string(i) + ") is missing");
                continue;
            }
            const auto& variable = *copy->second;
            // The comparison with the original is made only when an output really sits at i. If
            // none does, some output lies outside 0..n-1 and has been reported above.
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
    // Reports what is left over, such as a local variable outside the copy block. Variables inside
    // the block are passed over because the loop above has judged them. The map is ordered by
    // reference, and so are the messages.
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

std::vector<Problem> validateFmu(const FmuContents& fmu)
{
    std::vector<Problem> problems;
    const auto append = [&](std::vector<Problem> more) {
        problems.insert(problems.end(), more.begin(), more.end());
    };
    // The list is empty here although nothing was checked, so a caller has to look at `opened`
    // before it reads an empty list as a good result.
    if (!fmu.opened) {
        return problems;
    }
    // A missing description is read as empty text so that the archive check still runs and reports
    // the file as missing. The test of fmu.modelDescription below then skips the description's own
    // checks, which would have nothing to judge.
    const auto description = readDescription(fmu.modelDescription.value_or(""));
    append(checkArchiveLayout(fmu.entries, modelIdentifiers(description)));
    if (fmu.modelDescription) {
        append(checkModelDescription(description));
        // Other FMUs may number their value references as they like, so the layout rules apply
        // only when the library's jar is present.
        if (isBvfmuFmu(fmu.entries)) {
            append(checkLibraryLayout(description, fmu.modelProperties));
        }
    }
    return problems;
}
