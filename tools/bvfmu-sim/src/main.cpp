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

#ifndef BVFMU_SIM_VERSION
#define BVFMU_SIM_VERSION "unknown"
#endif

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
    "  temporary folder that is removed at exit; an archive with more than\n"
    "  --unpack-entry-limit entries (default 100000) or more than --unpack-size-limit\n"
    "  bytes (default 1G) is refused. Values are set in the order FMI 2.0 allows:\n"
    "  before fmi2EnterInitializationMode the model description's start values of\n"
    "  parameters, then --set values of non-inputs; in initialization mode the\n"
    "  start values of inputs, --set values of inputs and the input file's values at\n"
    "  the start time. The run steps from the start to the stop time in steps of\n"
    "  the step size, the last step shortened to end exactly at the stop time.\n"
    "  Times default to the model description's DefaultExperiment (else start 0,\n"
    "  stop start+1, 500 steps), the tolerance to its tolerance (else none).\n"
    "\n"
    "--set NAME=VALUE:\n"
    "  Any variable FMI 2.0 lets a host set before initialization: not a constant,\n"
    "  and an input or initial exact or approx (parameters are exact). Real: a\n"
    "  number; Integer: an integer; Enumeration: an integer or an item name of\n"
    "  its type; Boolean: true, false, 1, 0; String: the text after '='.\n"
    "\n"
    "Input file (--input-file):\n"
    "  CSV with a header row: first column 'time', then one column per input of\n"
    "  any type, named as in the model description; fields as for --set, quoted\n"
    "  as in RFC 4180 (a quoted field ends on its line). Times must not decrease.\n"
    "  Before the first row the first row holds, after the last the last.\n"
    "  Continuous Real inputs are interpolated linearly between rows; discrete\n"
    "  Reals and all other types hold a row's value until the next row.\n"
    "  --input-interpolation hold holds every input; linear interpolates every\n"
    "  Real input. Two rows with the same time make a jump: the later row holds\n"
    "  from that time. A step that would pass over a row's time ends at that time\n"
    "  (no results row there), unless the FMU cannot vary its step size. Before\n"
    "  each step the inputs are set to their values at the step's start.\n"
    "\n"
    "Output file (--output-file):\n"
    "  CSV: a header row 'time,<name>,...', a row at the start time, then a row at\n"
    "  each communication point. Reals in the shortest form that reads back\n"
    "  exactly, Integers and Enumerations as integers, Booleans as 1 or 0,\n"
    "  Strings as CSV fields. Default <modelName>_out.csv in the current folder,\n"
    "  the model name made a plain file name (only letters, digits, '_', '-' and\n"
    "  '.' kept, no leading '.' or '-'); '-' writes to standard output. FMU\n"
    "  messages, traces, progress and the summary go to standard error.\n"
    "\n"
    "An FMU that ends the simulation itself (fmi2DoStep returns fmi2Discard and\n"
    "fmi2GetBooleanStatus(fmi2Terminated) is true) ends the run normally at its\n"
    "last successful time, with a row at that time.\n"
    "\n"
    "Java VM library:\n"
    "  --jvm, else the libjvm found when bvfmu-sim was built, else\n"
    "  $JAVA_HOME/lib/server/libjvm.";

void appendSplit(std::vector<std::string>& to, const std::vector<std::string>& from, const char* option)
{
    for (const auto& item : from) {
        for (auto& name : splitList(item, option)) {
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
    app.footer(std::string(footer) + "\n\n" +
               exitStatusHelp({ExitSuccess, ExitUsage, ExitBadFmu, ExitJavaVm, ExitFmuFailed, ExitTimeout,
                               ExitPlot, ExitOutOfMemory, ExitInterrupted}));
    app.get_formatter()->column_width(30);
    app.set_version_flag("--version", "bvfmu-sim " BVFMU_SIM_VERSION " (FMI 2.0 co-simulation)");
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
    app.add_option("--output-interval", options.outputInterval,
                   "Time between the rows of the results (default: the step size); the step size stays")
        ->type_name("INTERVAL");
    app.add_option("--relative-tolerance", options.relativeTolerance,
                   "Tolerance passed to fmi2SetupExperiment (default: DefaultExperiment tolerance, else none)")
        ->type_name("TOL");
    app.add_option("--set", options.assignments,
                   "Value of a parameter, an input or a variable with initial exact or approx, of any type "
                   "(see below); repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("-i,--input-file", options.inputFile, "CSV of input values over time (see below)")
        ->type_name("CSV");
    app.add_option("--input-interpolation", options.inputInterpolation,
                   "hold or linear (default: continuous Reals linear, the rest held; see below)")
        ->type_name("MODE");
    app.add_option("-o,--output-file", options.outputFile,
                   "Results CSV (default: <modelName>_out.csv; '-' for standard output)")
        ->type_name("CSV");
    app.add_option("--record", record,
                   "Variables to record, of any type, comma-separated or repeated (default: every output)")
        ->type_name("VAR[,VAR...]")
        ->allow_extra_args(false);
    app.add_option("--timeout", options.timeout,
                   "Stop after this many seconds of wall time, keeping the rows so far (exit status 5)")
        ->type_name("SECONDS");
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
                   "Log categories to enable, comma-separated (implies --debug-logging; bvfmu FMUs have "
                   "logAll, logError, logFmiCall, logEvent)")
        ->type_name("CAT[,CAT...]")
        ->allow_extra_args(false);
    app.add_flag("--fmi-logging", options.fmiLogging,
                 "Trace every FMI call bvfmu-sim makes, with its arguments, results and status");
    app.add_option("--unpack-size-limit", options.unpackSizeLimit,
                   "Most bytes an .fmu may unpack to (K, M, G allowed; default 1G)")
        ->type_name("BYTES");
    app.add_option("--unpack-entry-limit", options.unpackEntryLimit,
                   "Most entries an .fmu may hold (default 100000)")
        ->type_name("COUNT");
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
    options.progress = !noProgress;

    return exitStatusOf([&] {
        appendSplit(options.record, record, "--record");
        appendSplit(options.logCategories, categories, "--log-categories");
        checkPlotRequest(plotImage, options.outputFile);
        const std::time_t runStart = std::time(nullptr);
        runSimulation(options);
        if (!plotImage.empty()) {
            plotRunResults(options.fmuPath, options.outputFile, plotImage, runStart);
        }
    });
}
