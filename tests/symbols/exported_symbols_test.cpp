// The library as a binary: what it exports and what it needs to be loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every function of the FMI 2.0 C interface, and the library's own.
const std::set<std::string> fmiFunctions = {
    "fmi2GetTypesPlatform", "fmi2GetVersion", "fmi2SetDebugLogging", "fmi2Instantiate", "fmi2FreeInstance",
    "fmi2SetupExperiment", "fmi2EnterInitializationMode", "fmi2ExitInitializationMode", "fmi2Terminate",
    "fmi2Reset", "fmi2GetReal", "fmi2GetInteger", "fmi2GetBoolean", "fmi2GetString", "fmi2SetReal",
    "fmi2SetInteger", "fmi2SetBoolean", "fmi2SetString", "fmi2GetFMUstate", "fmi2SetFMUstate",
    "fmi2FreeFMUstate", "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate", "fmi2DeSerializeFMUstate",
    "fmi2GetDirectionalDerivative",
    // model exchange
    "fmi2EnterEventMode", "fmi2NewDiscreteStates", "fmi2EnterContinuousTimeMode", "fmi2CompletedIntegratorStep",
    "fmi2SetTime", "fmi2SetContinuousStates", "fmi2GetDerivatives", "fmi2GetEventIndicators",
    "fmi2GetContinuousStates", "fmi2GetNominalsOfContinuousStates",
    // co-simulation
    "fmi2SetRealInputDerivatives", "fmi2GetRealOutputDerivatives", "fmi2DoStep", "fmi2CancelStep",
    "fmi2GetStatus", "fmi2GetRealStatus", "fmi2GetIntegerStatus", "fmi2GetBooleanStatus",
    "fmi2GetStringStatus"};
// Kept out of fmiFunctions so that the count of 44 checked below covers the FMI names alone.
const std::string ownFunction = "getver";

// Runs a shell command and returns its output split into lines. A command that cannot start or
// exits with a non-zero status marks the test failed but still returns what was read: ASSERT
// macros need a void function, so callers must cope with an empty or partial list.
std::vector<std::string> outputLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    // fgets hands over at most 4095 characters at a time, so a longer line arrives in pieces.
    // Joining everything first and splitting afterwards keeps such a line whole.
    char buffer[4096];
    std::string all;
    while (std::fgets(buffer, sizeof buffer, pipe)) all += buffer;
    // pclose waits for the command and gives its wait status; 0 means a normal exit with code 0.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << " failed:\n" << all;
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

#ifdef __APPLE__
// "nm -gUj" prints the names of the defined external symbols, with the
// leading underscore of C names.
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    for (std::string line : outputLines(std::string("nm -gUj '") + BVFMU_TEST_LIBRARY + "'")) {
        // Removes one underscore and no more: "_getver" becomes "getver", while a mangled
        // "__Z3foov" becomes "_Z3foov" and still shows up as foreign.
        if (!line.empty() && line[0] == '_') line.erase(0, 1);
        if (!line.empty()) names.insert(line);
    }
    return names;
}

std::vector<std::string> neededLibraries() {
    std::vector<std::string> needed;
    // The library path is put in single quotes for the shell, so spaces in it do no harm, but a
    // single quote in it would break the command.
    std::vector<std::string> lines = outputLines(std::string("otool -L '") + BVFMU_TEST_LIBRARY + "'");
    // The first line names the file, the second its own install name.
    for (size_t i = 2; i < lines.size(); ++i) needed.push_back(lines[i]);
    return needed;
}
#else
// "nm -D --defined-only" lines read "<address> <type> <name>".
std::set<std::string> exportedNames() {
    std::set<std::string> names;
    for (const std::string& line :
         outputLines(std::string("'") + BVFMU_TEST_NM + "' -D --defined-only '" + BVFMU_TEST_LIBRARY + "'")) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line with fewer than three fields leaves name empty and is skipped below.
        fields >> address >> type >> name;
        if (!name.empty()) names.insert(name);
    }
    return names;
}

std::vector<std::string> neededLibraries() {
    std::vector<std::string> needed;
    for (const std::string& line :
         outputLines(std::string("'") + BVFMU_TEST_READELF + "' -d '" + BVFMU_TEST_LIBRARY + "'")) {
        // The dynamic section also lists entries of other kinds, such as the library's own soname;
        // the tag keeps the dependencies alone.
        if (line.find("(NEEDED)") != std::string::npos) needed.push_back(line);
    }
    return needed;
}
#endif

} // namespace

// Collects the offending names before checking, so that one failure lists them all. An empty
// listing would pass here; the next test catches that case, since every expected name would then
// be missing.
TEST(ExportedSymbols, AreOnlyFmiFunctionsAndGetver) {
    std::set<std::string> foreign;
    for (const std::string& name : exportedNames()) {
        if (!fmiFunctions.count(name) && name != ownFunction) foreign.insert(name);
    }
    EXPECT_THAT(foreign, ::testing::IsEmpty());
}

TEST(ExportedSymbols, IncludeEveryFmiFunctionAndGetver) {
    const std::set<std::string> exported = exportedNames();
    std::set<std::string> missing;
    for (const std::string& name : fmiFunctions) {
        if (!exported.count(name)) missing.insert(name);
    }
    if (!exported.count(ownFunction)) missing.insert(ownFunction);
    EXPECT_THAT(missing, ::testing::IsEmpty());
    // Guards the table itself. A name dropped by mistake, or replaced by a copy of another, which
    // the set would merge, changes the size.
    EXPECT_EQ(fmiFunctions.size(), 44u);
}

TEST(NeededLibraries, DoNotIncludeTheJavaVm) {
    const std::vector<std::string> needed = neededLibraries();
    // Without this check an empty listing would skip the loop and the test would pass having
    // looked at nothing.
    EXPECT_THAT(needed, ::testing::Not(::testing::IsEmpty())) << "the dependency listing read nothing";
    for (const std::string& line : needed) {
        // A substring search, so the directory and any version suffix around the library name do
        // not matter.
        EXPECT_EQ(line.find("libjvm"), std::string::npos) << line;
        EXPECT_EQ(line.find("libjava"), std::string::npos) << line;
    }
}
