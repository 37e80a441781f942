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
// Has to be a string literal when the build defines it, because the --version text is formed by
// joining neighbouring literals at compile time.
#define BVFMU_SIM_VERSION "unknown"
#endif

namespace {

// CLI11 prints this at the head of --help. The line breaks are part of the text, so a changed
// sentence has to be wrapped again by hand.
const char* const description =
    "Runs a co-simulation of an FMI 2.0 FMU whose model is a Java object, in a\n"
    "Java VM started inside this process. The FMU's resources/*.jar are put on\n"
    "the VM's class path.\n"
    "Other commands: bvfmu-sim validate FMU | info FMU | plot CSV -o IMAGE\n"
    "(each with --help).";

// This text promises behaviour that is implemented elsewhere and has to change along with it. The
// rules for holding and interpolating are those of interpolated(), the input events those of
// eventTimes(), the demand that times do not decrease is a check in readInputTable(), and the
// order of the VM libraries is that of chooseJvmLibrary(). main appends the table of exit statuses
// to it.
const char* const footer =
    "Run:\n"
    "  The FMU (an .fmu archive, or the folder of an unpacked one) is unpacked to a\n"
    "  temporary folder that is removed at exit; an archive with more than\n"
    "  --unpack-entry-limit entries (default 100000) or more than --unpack-size-limit\n"
    "  bytes (default 1G) is refused. Values are set in the order FMI 2.0 allows:\n"
    "  before fmi2EnterInitializationMode the model description's start values of\n"
    "  parameters, then --set values of non-inputs; in initialization mode the\n"
    "  start values of inputs, --set values of inputs and the input file's values at\n"
    "  the start time. Times default to the model description's DefaultExperiment\n"
    "  (else start 0, stop start+1, 500 steps), the tolerance to its tolerance\n"
    "  (else none).\n"
    "\n"
    "Steps and rows:\n"
    "  A step ends at the next communication point (start + i*step, the last step\n"
    "  shortened to end at the stop time), the next output point (start +\n"
    "  k*output interval, default the step size) or the next input event,\n"
    "  whichever comes first; a row is written at each output point and each\n"
    "  event. An FMU with canHandleVariableCommunicationStepSize not true gets\n"
    "  whole steps only: a stop time off its grid ends the run at the last whole\n"
    "  step (with a warning), the output interval must be whole steps, events take\n"
    "  effect at the next point.\n"
    "\n"
    "--set NAME=VALUE:\n"
    "  Any variable FMI 2.0 lets a host set before initialization: not a constant,\n"
    "  and an input or initial exact or approx (parameters are exact). Real: a\n"
    "  number; Integer: an integer; Enumeration: an integer or an item name of\n"
    "  its type; Boolean: true, false, 1, 0; String: the text after '='.\n"
    "\n"
    "Input file (--input-file):\n"
    "  CSV with a header row: first column 'time', then one column per input or\n"
    "  tunable parameter of any type, named as in the model description; fields\n"
    "  as for --set, quoted as in RFC 4180 (a quoted field ends on its line); a\n"
    "  byte-order mark is skipped. Times must not decrease.\n"
    "  Before the first row the first row holds, after the last the last.\n"
    "  Continuous Real inputs are interpolated linearly between rows; discrete\n"
    "  Reals, tunable parameters and all other types hold a row's value until the\n"
    "  next row. --input-interpolation hold holds every input; linear\n"
    "  interpolates every Real input. Two rows with the same time make a jump: the\n"
    "  later row holds from that time. A jump and a change of a held column are\n"
    "  input events (a step ends there, with a row); a row where only\n"
    "  interpolated inputs change is none. Before each step the inputs are set to\n"
    "  their values at the step's start.\n"
    "\n"
    "Output file (--output-file):\n"
    "  CSV: a header row 'time,<name>,...', a row at the start time, then a row at\n"
    "  each output point and each input event; by default every output is\n"
    "  recorded (an FMU without outputs: its variables that are not parameters or\n"
    "  constants, with a note). Reals in the shortest form that reads back\n"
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
    "  $JAVA_HOME/lib/server/libjvm; of the last two, the first whose runtime\n"
    "  is at least the Java release the FMU needs (model.java.release).";

// A row of an option table: where its value goes, the word --help shows for
// the value (none for a flag), and the help text.
template <typename Into>
struct Row {
    // In CLI11's notation, with the short and the long form separated by a comma, as in
    // "-i,--input-file".
    const char* flags;
    // A reference to a field of the options, so parsing writes straight into it and the row must
    // not outlive them. Its type also tells CLI11 how to treat the option: one text, a list that
    // grows with each use, or a switch.
    Into& into;
    const char* type;
    const char* help;
};

// A list option's items, each given whole or as a comma-separated list.
std::vector<std::string> splitEach(const std::vector<std::string>& given, const char* option)
{
    std::vector<std::string> items;
    for (const auto& item : given) {
        // The list returned by splitList lives until the loop ends, so its names can be moved out
        // instead of copied. Order and repeats are kept: --record a,b --record c gives a, b, c.
        for (auto& name : splitList(item, option)) {
            items.push_back(std::move(name));
        }
    }
    return items;
}

} // namespace

// Hands tool commands on at once; otherwise it ties the command line to the options, parses it and
// runs the simulation, with the plot last if one was asked for. Parse errors are answered here,
// while the work after parsing gets its exit status from exitStatusOf.
int main(int argc, char** argv)
{
    // Has to come before the parser is set up, which would take a word such as validate for the
    // path of the FMU. The shifted arguments make the command's name the first entry, where a
    // program name usually stands.
    if (argc > 1 && isToolCommand(argv[1])) {
        return runToolCommand(argc - 1, argv + 1);
    }
    // Declared ahead of the parser and the tables because both refer to its fields. Numbers such
    // as times and limits are taken in as texts here, so the parser itself does not refuse a
    // malformed one.
    SimOptions options;

    CLI::App app{description, "bvfmu-sim"};
    // The exit statuses are listed by hand, in the order shown. A new status appears in --help
    // only once it is added here.
    app.footer(std::string(footer) + "\n\n" +
               exitStatusHelp({ExitSuccess, ExitUsage, ExitBadFmu, ExitJavaVm, ExitFmuFailed, ExitTimeout,
                               ExitPlot, ExitOutOfMemory, ExitInterrupted}));
    app.get_formatter()->column_width(30);
    app.set_version_flag("--version", "bvfmu-sim " BVFMU_SIM_VERSION " (FMI 2.0 co-simulation)");
    app.add_option("fmu", options.fmuPath, "The FMU: an .fmu file or an unpacked FMU folder")
        ->required()
        ->type_name("FMU");
    // The options in the order --help lists them: texts, repeatable lists,
    // flags.
    const Row<std::string> texts[] = {
        {"--start-time", options.startTime, "TIME",
         "Start time (default: DefaultExperiment startTime, else 0)"},
        {"--stop-time", options.stopTime, "TIME",
         "Stop time (default: DefaultExperiment stopTime, else start+1)"},
        {"--step-size", options.stepSize, "STEP",
         "Communication step size (default: DefaultExperiment stepSize, else (stop-start)/500)"},
        {"--output-interval", options.outputInterval, "INTERVAL",
         "Time between the rows of the results (default: the step size); the step size stays"},
        {"--relative-tolerance", options.relativeTolerance, "TOL",
         "Tolerance passed to fmi2SetupExperiment (default: DefaultExperiment tolerance, else none)"},
        {"-i,--input-file", options.inputFile, "CSV",
         "CSV of input and tunable parameter values over time (see below)"},
        {"--input-interpolation", options.inputInterpolation, "MODE",
         "hold or linear (default: continuous Reals linear, the rest held; see below)"},
        {"-o,--output-file", options.outputFile, "CSV",
         "Results CSV (default: <modelName>_out.csv; '-' for standard output)"},
        {"--timeout", options.timeout, "SECONDS",
         "Stop after this many seconds of wall time, keeping the rows so far (exit status 5)"},
        {"--jvm", options.jvmLibrary, "LIBJVM",
         "Path of the libjvm to load (see below)"},
        {"--unpack-size-limit", options.unpackSizeLimit, "BYTES",
         "Most bytes an .fmu may unpack to (K, M, G allowed; default 1G)"},
        {"--unpack-entry-limit", options.unpackEntryLimit, "COUNT",
         "Most entries an .fmu may hold (default 100000)"},
        {"--plot", options.plotImage, "IMAGE",
         "After the run, draw the recorded variables over time into IMAGE (.svg or .png; needs gnuplot)"},
    };
    // Each use of one of these options adds to its list, so the fields collect the values in
    // command-line order.
    const Row<std::vector<std::string>> lists[] = {
        {"--set", options.assignments, "NAME=VALUE",
         "A start value of any type, of what FMI 2.0 lets a host set before initialization (see below)"},
        {"--record", options.record, "VAR[,VAR...]",
         "Variables to record, comma-separated (quoted when a name holds one) or repeated (default: outputs)"},
        {"--classpath", options.classPath, "PATH",
         "Class path entries added after the FMU's jars (':'-separated); repeatable"},
        {"--vm-option", options.vmOptions, "OPTION",
         "An option for the Java VM, e.g. --vm-option=-Xmx512m; repeatable"},
        {"--log-categories", options.logCategories, "CAT[,CAT...]",
         "Log categories of the FMU's LogCategories to enable, comma-separated (implies --debug-logging)"},
    };
    const Row<bool> flags[] = {
        {"--debug-logging", options.debugLogging, "",
         "Instantiate with loggingOn: the FMU reports its calls and warnings"},
        {"--fmi-logging", options.fmiLogging, "",
         "Trace every FMI call bvfmu-sim makes, with its arguments, results and status"},
        {"--no-progress", options.noProgress, "",
         "No progress bar (it is drawn only on a terminal anyway)"},
    };
    // CLI11 fills a field only when its option is given; otherwise the field keeps the value it
    // has in a fresh SimOptions. That is how an empty --input-interpolation comes to mean the
    // default mode in inputSchedule.
    for (const auto& option : texts) {
        app.add_option(option.flags, option.into, option.help)->type_name(option.type);
    }
    for (const auto& option : lists) {
        // Without allow_extra_args(false) a list option would go on taking the arguments after its
        // value: in "--set a=1 model.fmu" the FMU's path would become a second assignment. Now
        // each use takes one value, and more values need the option repeated.
        app.add_option(option.flags, option.into, option.help)->type_name(option.type)->allow_extra_args(false);
    }
    // add_flag makes these options take no separate value, so the empty type of their rows is not
    // used.
    for (const auto& option : flags) {
        app.add_flag(option.flags, option.into, option.help);
    }

    // CLI11 reports requests for help and for the version as exceptions too. CallForHelp derives
    // from ParseError, so its handler must stay first to be reached.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        // Code 0 marks a request that was met, such as --version; app.exit prints its text and
        // returns 0.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        // Real mistakes on the command line end with this program's own status for wrong usage
        // instead of CLI11's number for the kind of error, which keeps to the list in --help.
        reportParseError(app, error, argc, argv, "--help");
        return ExitUsage;
    }

    return exitStatusOf([&] {
        // Only these two lists are split at commas. Assignments, class path entries and VM options
        // stay whole, since a comma may belong to them, as in --set name=a,b or
        // -Xlog:gc,safepoint.
        options.record = splitEach(options.record, "--record");
        options.logCategories = splitEach(options.logCategories, "--log-categories");
        // Comes before the run so that a plot request that is refused costs no simulation time.
        checkPlotRequest(options.plotImage, options.outputFile);
        // Must be read before the run: taken afterwards, it would no longer precede the results
        // that the run writes and could not tell them from older ones.
        const std::time_t runStart = std::time(nullptr);
        runSimulation(options);
        // Reached only when runSimulation returns; if it throws, no plot is drawn. The plot works
        // from the same FMU path and output option as the run, so neither may be changed in
        // between.
        if (!options.plotImage.empty()) {
            plotRunResults(options.fmuPath, options.outputFile, options.plotImage, runStart);
        }
    });
}
