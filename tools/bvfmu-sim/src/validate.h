#ifndef BVFMU_SIM_VALIDATE_H
#define BVFMU_SIM_VALIDATE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fmu_contents.h"

// The archive's layout: modelDescription.xml at the root, no entry that
// would land outside the FMU, store or deflate only, and for every
// platform folder under binaries/ the library of each model identifier.
std::vector<Problem> checkArchiveLayout(const std::vector<FmuEntry>& entries,
                                        const std::vector<std::string>& modelIdentifiers);

// The model description against the FMI 2.0 structure rules. A text that
// does not parse gives one problem naming the line.
std::vector<Problem> checkModelDescription(const std::string& xml);

// The value-reference layout of an FMU built with bvfmu: outputs from 0,
// optionally their local copies, then the inputs and parameters, all Real;
// and resources/model.properties naming the model class.
std::vector<Problem> checkLibraryLayout(const std::string& xml,
                                        const std::optional<std::string>& modelProperties);

// An FMU built with bvfmu carries the library's Java side.
bool isBvfmuFmu(const std::vector<FmuEntry>& entries);

// The Java model class that resources/model.properties of a bvfmu FMU names.
std::optional<std::string> modelClassOf(const FmuContents& fmu);

// Every check that applies to the FMU, in the order archive, description,
// library layout.
std::vector<Problem> validateFmu(const FmuContents& fmu);

// The model identifiers (CoSimulation, then ModelExchange) of a description
// that parses; empty otherwise.
std::vector<std::string> modelIdentifiers(const std::string& xml);

// Shared with `info`: the text of an FMU attribute or entry name as it may
// appear in a message: control characters escaped, cut to a short prefix.
std::string shownText(const std::string& text, std::size_t limit = 60);

std::optional<std::uint32_t> parseUnsigned32(const std::string& text);

#endif
