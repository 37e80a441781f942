#ifndef BVFMU_SIM_FAILURE_H
#define BVFMU_SIM_FAILURE_H

#include <functional>
#include <initializer_list>
#include <string>

// Exit statuses of bvfmu-sim. `exitStatuses` says what each means; --help
// and docs/bvfmu-sim.md are written from it.
enum ExitCode : int {
    ExitSuccess = 0,
    ExitUsage = 1,
    ExitBadFmu = 2,
    ExitJavaVm = 3,
    ExitFmuFailed = 4,
    ExitTimeout = 5,
    ExitInvalidFmu = 6,
    ExitPlot = 7,
    ExitOutOfMemory = 8,
    ExitInterrupted = 130
};

struct ExitStatus {
    ExitCode code;
    const char* meaning;
};
extern const ExitStatus exitStatuses[];
extern const std::size_t exitStatusCount;

// The statuses of one command, as its --help lists them: "  N    meaning"
// lines, the meanings wrapped to the width of a terminal.
std::string exitStatusHelp(std::initializer_list<ExitCode> codes);

// Thrown by every stage and caught by exitStatusOf, which prints the message
// as one line. Destructors on the way out remove the unpacked FMU and
// release the instance.
struct Failure {
    ExitCode code;
    std::string message;
};

[[noreturn]] inline void fail(ExitCode code, std::string message)
{
    throw Failure{code, std::move(message)};
}

// Runs one command's action: a Failure becomes its line
// "bvfmu-sim: error: ..." and its status, running out of memory
// ExitOutOfMemory, so every command exits the same way.
int exitStatusOf(const std::function<void()>& action);

#endif
