#ifndef BVFMU_SIM_COMMANDS_H
#define BVFMU_SIM_COMMANDS_H

#include <ctime>
#include <string>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

// bvfmu-sim's commands beside running an FMU: `validate FMU`, `info FMU`
// and `plot CSV -o IMAGE`. Each has its own --help.
bool isToolCommand(const char* word);

// argv[0] is the command's name. Returns the exit status; failures are
// printed as one line, as for a run.
int runToolCommand(int argc, char** argv);

// --plot IMAGE of a run: checked before the run starts (the extension, and
// that the results go to a file it can be drawn from), drawn from the
// results file after the run completed. An empty `outputFile` is the
// run's default name; a results file older than `runStart` is refused.
void checkPlotRequest(const std::string& imagePath, const std::string& outputFile);
void plotRunResults(const std::string& fmuPath, const std::string& outputFile, const std::string& imagePath,
                    std::time_t runStart);

// Prints the one line for a command line that `app` refused: an unknown
// option with the nearest known one, unexpected arguments in the order
// given. `helpHint` is what the line points to ("--help", "validate --help").
void reportParseError(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv,
                      const std::string& helpHint);

#endif
