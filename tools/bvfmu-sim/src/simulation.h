#ifndef BVFMU_SIM_SIMULATION_H
#define BVFMU_SIM_SIMULATION_H

#include <optional>
#include <string>
#include <vector>

// What the command line asks for, before anything is checked against the
// FMU. Times and amounts are kept as the user wrote them.
struct SimOptions {
    std::string fmuPath;
    std::string startTime;
    std::string stopTime;
    std::string stepSize;
    std::string outputInterval;             // empty: the step size
    std::string relativeTolerance;          // empty: DefaultExperiment tolerance, else none
    std::vector<std::string> assignments;   // NAME=VALUE
    std::string inputFile;
    std::string inputInterpolation;         // "", "hold" or "linear"
    std::string outputFile;                 // empty: <modelName>_out.csv; "-": stdout
    std::vector<std::string> record;
    std::vector<std::string> classPath;
    std::vector<std::string> vmOptions;
    std::string jvmLibrary;
    bool debugLogging = false;
    std::vector<std::string> logCategories;
    bool fmiLogging = false;
    std::string timeout;                    // seconds; empty: none
    std::string unpackSizeLimit;            // bytes, K/M/G; empty: the default
    std::string unpackEntryLimit;
    bool noProgress = false;
    std::string plotImage;                  // --plot; empty: none
};

// The results file of a run without --output-file: <modelName>_out.csv with
// the model name made a plain file name, in the current folder.
std::string defaultOutputFile(const std::string& modelName);

// Runs the whole co-simulation; throws Failure with the exit code and a
// one-line message. An FMU that ends the run itself is a success.
void runSimulation(const SimOptions& options);

#endif
