// bvfmu-sim: runs an FMI 2.0 co-simulation FMU whose model lives in Java,
// inside a Java VM that this process starts itself.

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "failure.h"
#include "simulation.h"
#include "text.h"

namespace {

const char* const description =
    "Runs a co-simulation of an FMI 2.0 FMU whose model is a Java object, in a\n"
    "Java VM started inside this process. The FMU's resources/*.jar are put on\n"
    "the VM's class path.\n"
    "Other commands: bvfmu-sim validate FMU | info FMU | plot CSV -o IMAGE\n"
    "(each with --help).";

const char* const footer =
    "Run:\n"
    "  The FMU (an .fmu archive, or the folder of an unpacked one) is unpacked to a\n"
    "  temporary folder that is removed at exit. Start values of the model\n"
    "  description are applied first, then --set values, then the input file's\n"
    "  first row, all in initialization mode. The run steps from the start to the\n"
    "  stop time in steps of the step size, the last step shortened to end exactly\n"
    "  at the stop time. Times default to the model description's DefaultExperiment\n"
    "  (else start 0, stop start+1, 500 steps).\n"
    "\n"
    "Input file (--input-file):\n"
    "  CSV with a header row: first column 'time', then one column per input,\n"
    "  named as in the model description. Times must not decrease. A value holds\n"
    "  from its row's time until the next row (before the first row the first\n"
    "  row holds).\n"
    "\n"
    "Output file (--output-file):\n"
    "  CSV: a header row 'time,<name>,...', a row at the start time, then a row\n"
    "  after each step. Numbers are written in the shortest form that reads back\n"
    "  exactly. Default <modelName>_out.csv in the current folder; '-' writes to\n"
    "  standard output. FMU messages, progress and the summary go to standard error.\n"
    "\n"
    "Java VM library:\n"
    "  --jvm, else the libjvm found when bvfmu-sim was built, else\n"
    "  $JAVA_HOME/lib/server/libjvm.\n"
    "\n"
    "Exit status:\n"
    "  0    the run completed (FMU warnings included)\n"
    "  1    bad command line, --set, --record, input or output file\n"
    "  2    not a usable FMU: not an FMU, model description does not parse or is\n"
    "       not FMI 2.0 co-simulation, no binary for this platform, a missing FMI\n"
    "       function\n"
    "  3    the Java VM could not be started\n"
    "  4    the FMU failed: fmi2Instantiate returned NULL (for instance a Java\n"
    "       class not found) or an FMI call returned fmi2Discard, fmi2Error or\n"
    "       fmi2Fatal\n"
    "  6    validate: the FMU breaks a rule (each problem printed)\n"
    "  7    --plot or plot: gnuplot is missing or could not draw the image\n"
    "  130  interrupted (SIGINT, SIGTERM)";

void appendSplit(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    for (const auto& item : from) {
        for (auto& name : splitList(item)) {
            to.push_back(std::move(name));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && isToolCommand(argv[1])) {
        return runToolCommand(argc - 1, argv + 1);
    }
    SimOptions options;
    std::vector<std::string> record;
    std::vector<std::string> categories;

    CLI::App app{description, "bvfmu-sim"};
    app.footer(footer);
    app.get_formatter()->column_width(30);
    app.add_option("fmu", options.fmuPath, "The FMU: an .fmu file or an unpacked FMU folder")
        ->required()
        ->type_name("FMU");
    app.add_option("--start-time", options.startTime, "Start time (default: DefaultExperiment startTime, else 0)")
        ->type_name("TIME");
    app.add_option("--stop-time", options.stopTime, "Stop time (default: DefaultExperiment stopTime, else start+1)")
        ->type_name("TIME");
    app.add_option("--step-size", options.stepSize,
                   "Communication step size (default: DefaultExperiment stepSize, else (stop-start)/500)")
        ->type_name("STEP");
    app.add_option("--set", options.assignments,
                   "NAME=VALUE: value of a Real parameter or input, set in initialization mode; repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("-i,--input-file", options.inputFile, "CSV of input values over time (see below)")
        ->type_name("CSV");
    app.add_option("-o,--output-file", options.outputFile,
                   "Results CSV (default: <modelName>_out.csv; '-' for standard output)")
        ->type_name("CSV");
    app.add_option("--record", record,
                   "Variables to record, comma-separated or repeated (default: every output)")
        ->type_name("VAR[,VAR...]")
        ->allow_extra_args(false);
    app.add_option("--classpath", options.classPath,
                   "Class path entries added after the FMU's jars (':'-separated); repeatable")
        ->type_name("PATH")
        ->allow_extra_args(false);
    app.add_option("--vm-option", options.vmOptions,
                   "An option for the Java VM, e.g. --vm-option=-Xmx512m; repeatable")
        ->type_name("OPTION")
        ->allow_extra_args(false);
    app.add_option("--jvm", options.jvmLibrary, "Path of the libjvm to load (see below)")->type_name("LIBJVM");
    app.add_flag("--debug-logging", options.debugLogging,
                 "Instantiate with loggingOn: the FMU reports its calls and warnings");
    app.add_option("--log-categories", categories,
                   "Log categories to enable, comma-separated (implies --debug-logging; the FMU's are "
                   "logAll, logError, logFmiCall, logEvent)")
        ->type_name("CAT[,CAT...]")
        ->allow_extra_args(false);
    std::string plotImage;
    app.add_option("--plot", plotImage,
                   "After the run, draw the recorded variables over time into IMAGE (.svg or .png; "
                   "needs gnuplot)")
        ->type_name("IMAGE");
    bool noProgress = false;
    app.add_flag("--no-progress", noProgress, "No progress bar (it is drawn only on a terminal anyway)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        std::fprintf(stderr, "bvfmu-sim: error: %s (see --help)\n", error.what());
        return ExitUsage;
    }
    appendSplit(options.record, record);
    appendSplit(options.logCategories, categories);
    options.progress = !noProgress;

    try {
        checkPlotRequest(plotImage, options.outputFile);
        const std::time_t runStart = std::time(nullptr);
        runSimulation(options);
        if (!plotImage.empty()) {
            plotRunResults(options.fmuPath, options.outputFile, plotImage, runStart);
        }
    } catch (const Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "bvfmu-sim: error: %s\n", failure.message.c_str());
        return failure.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "bvfmu-sim: error: out of memory\n");
        return ExitFmuFailed;
    }
    return ExitSuccess;
}
