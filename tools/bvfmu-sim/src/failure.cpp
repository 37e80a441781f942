/*
 * Turns failures into exit statuses and describes those statuses in help text. Code anywhere below
 * exitStatusOf throws Failure through fail(), and exitStatusOf catches it, prints one line and
 * returns the code. The table of meanings feeds exitStatusHelp, which picks out the codes a
 * command asks for and wraps their text. A code without a table row is left out of the help
 * without notice, so a new ExitCode needs a row here too.
 */
#include "failure.h"

#include <cstdio>
#include <new>

const ExitStatus exitStatuses[] = {
    {ExitSuccess, "success: the run completed (FMU warnings included) or the FMU ended it itself; "
                  "validate found no problem; info or plot done"},
    {ExitUsage, "bad command line, --set, --record, input, output or results file"},
    {ExitBadFmu, "not a usable FMU: not an FMU, beyond the unpack limits, a model description over 64 MiB or "
                 "one that does not parse, is not FMI 2.0 co-simulation or holds a value a run cannot use, no "
                 "binary for this platform, a missing FMI function"},
    {ExitJavaVm, "the Java VM could not be started (no libjvm, a VM option it refuses)"},
    {ExitFmuFailed, "the FMU failed: fmi2Instantiate returned NULL or an FMI call returned fmi2Discard (other "
                    "than the FMU ending the run itself), fmi2Error or fmi2Fatal"},
    {ExitTimeout, "--timeout passed; the rows so far are kept"},
    {ExitInvalidFmu, "validate: the FMU breaks a rule (each problem printed)"},
    {ExitPlot, "--plot or plot: gnuplot is missing or could not draw the image"},
    {ExitOutOfMemory, "out of memory"},
    {ExitInterrupted, "interrupted (SIGINT, SIGTERM)"},
};
// The header declares the array without a size, so sizeof works only here, where the initializer
// is visible; other files need this constant to loop over it.
const std::size_t exitStatusCount = sizeof exitStatuses / sizeof exitStatuses[0];

std::string exitStatusHelp(std::initializer_list<ExitCode> codes)
{
    const std::size_t width = 78;
    const std::string indent(7, ' ');
    std::string help = "Exit status:";
    for (const ExitCode code : codes) {
        for (std::size_t i = 0; i < exitStatusCount; ++i) {
            if (exitStatuses[i].code != code) {
                continue;
            }
            std::string line = "  " + std::to_string(code);
            line.resize(indent.size(), ' ');
            std::string meaning = exitStatuses[i].meaning;
            while (!meaning.empty()) {
                std::size_t take = meaning.size();
                if (line.size() + take > width) {
                    // After a 7-character prefix 71 columns remain, so the search for a space
                    // starts at index 71 and the line ends at column 78 at most. Without a usable
                    // space the whole rest goes on one line, which also guarantees that the loop
                    // ends.
                    take = meaning.rfind(' ', width - line.size());
                    take = take == std::string::npos || take == 0 ? meaning.size() : take;
                }
                help += "\n" + line + meaning.substr(0, take);
                // Drops the space the line was broken at, so that the next line starts with a
                // word.
                meaning.erase(0, take < meaning.size() ? take + 1 : take);
                line = indent;
            }
        }
    }
    return help;
}

int exitStatusOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        // Buffered normal output goes out first, so it comes before the error when both streams
        // share a terminal or file.
        std::fflush(stdout);
        std::fprintf(stderr, "bvfmu-sim: error: %s\n", failure.message.c_str());
        return failure.code;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "bvfmu-sim: error: out of memory\n");
        return ExitOutOfMemory;
    }
    return ExitSuccess;
}
