#ifndef BVFMU_SIM_VALIDATE_H
#define BVFMU_SIM_VALIDATE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "description_rules.h"
#include "fmu_contents.h"

// The archive's layout: modelDescription.xml at the root, no entry that
// would land outside the FMU, store or deflate only, and for every
// platform folder under binaries/ the library of each model identifier.
std::vector<Problem> checkArchiveLayout(const std::vector<FmuEntry>& entries,
                                        const std::vector<std::string>& modelIdentifiers);


// The value-reference layout of an FMU built with bvfmu: outputs from 0,
// optionally their local copies, then the inputs and parameters, all Real;
// and resources/model.properties naming the model class.
std::vector<Problem> checkLibraryLayout(const ReadDescription& description,
                                        const std::optional<std::string>& modelProperties);
std::vector<Problem> checkLibraryLayout(const std::string& xml,
                                        const std::optional<std::string>& modelProperties);

// An FMU built with bvfmu carries the library's Java side.
bool isBvfmuFmu(const std::vector<FmuEntry>& entries);

// The Java model class that resources/model.properties of a bvfmu FMU names.
std::optional<std::string> modelClassOf(const FmuContents& fmu);

// Every check that applies to the FMU, in the order archive, description,
// library layout.
std::vector<Problem> validateFmu(const FmuContents& fmu);

// The model identifiers (CoSimulation, then ModelExchange) that are C
// identifiers, of a description that parses; empty otherwise.
std::vector<std::string> modelIdentifiers(const ReadDescription& description);

#endif
