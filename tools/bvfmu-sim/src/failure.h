#ifndef BVFMU_SIM_FAILURE_H
#define BVFMU_SIM_FAILURE_H

#include <string>

// Exit statuses of bvfmu-sim; --help lists them with the same numbers.
enum ExitCode : int {
    ExitSuccess = 0,
    ExitUsage = 1,        // command line, --set value, input or output file
    ExitBadFmu = 2,       // not an FMU, bad model description, no usable binary
    ExitJavaVm = 3,       // the Java VM could not be started
    ExitFmuFailed = 4,    // instantiation failed or an FMI call returned an error
    ExitTimeout = 5,      // --timeout passed; the rows so far are kept
    ExitInvalidFmu = 6,   // validate: the FMU breaks a rule (each problem printed)
    ExitPlot = 7,         // the plot could not be drawn (gnuplot missing or failed)
    ExitInterrupted = 130 // stopped by SIGINT or SIGTERM
};

// Thrown by every stage and caught once in main, which prints the message as
// one line and exits with the code. Destructors on the way out remove the
// unpacked FMU and release the instance.
struct Failure {
    ExitCode code;
    std::string message;
};

[[noreturn]] inline void fail(ExitCode code, std::string message)
{
    throw Failure{code, std::move(message)};
}

#endif
