#include "simulation.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "failure.h"
#include "fmu_files.h"
#include "fmu_library.h"
#include "input_table.h"
#include "java_vm.h"
#include "model_description.h"
#include "progress.h"
#include "step_grid.h"
#include "text.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) { stopRequested = 1; }

// What the logger callback needs; reached through componentEnvironment.
struct LogState {
    Progress* progress = nullptr;
    bool javaClassesMissing = false;
};

// The FMU formats nothing itself: the message is a printf format with its
// arguments, and a text from the Java side arrives as the argument of "%s".
extern "C" void logMessage(fmi2ComponentEnvironment environment, fmi2String instanceName,
                           fmi2Status status, fmi2String category, fmi2String message, ...)
{
    auto* state = static_cast<LogState*>(environment);
    std::string text;
    if (message != nullptr) {
        va_list arguments;
        va_start(arguments, message);
        va_list measuring;
        va_copy(measuring, arguments);
        const int length = std::vsnprintf(nullptr, 0, message, measuring);
        va_end(measuring);
        if (length > 0) {
            text.resize(static_cast<std::size_t>(length) + 1);
            std::vsnprintf(text.data(), text.size(), message, arguments);
            text.resize(static_cast<std::size_t>(length));
        }
        va_end(arguments);
    }
    if (state != nullptr) {
        if (text.find("Cannot find Java classes") != std::string::npos) {
            state->javaClassesMissing = true;
        }
        if (state->progress != nullptr) {
            clearProgress(*state->progress);
        }
    }
    std::fprintf(stderr, "[%s] [%s] %s: %s\n", statusName(status),
                 category != nullptr ? category : "", instanceName != nullptr ? instanceName : "?",
                 text.c_str());
}

// The instance lives from a successful fmi2Instantiate to fmi2FreeInstance,
// which every way out of the run reaches, except after fmi2Fatal, when the
// FMU may not be called at all.
struct Instance {
    const FmuFunctions* fmi = nullptr;
    fmi2Component component = nullptr;
    bool fatal = false;
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance()
    {
        if (component != nullptr && !fatal) {
            fmi->freeInstance(component);
        }
    }
};

// Warnings go on; anything worse ends the run, naming the call. The FMU's own
// messages, printed by the logger, say why.
void check(Instance& instance, fmi2Status status, const std::string& call)
{
    if (status == fmi2OK || status == fmi2Warning) {
        return;
    }
    if (status == fmi2Fatal) {
        instance.fatal = true;
    }
    fail(ExitFmuFailed, call + " returned fmi2" + statusName(status));
}

double timeOption(const std::string& text, const char* option, std::optional<double> fallback,
                  double last)
{
    if (!text.empty()) {
        const auto value = parseReal(text);
        if (!value) {
            fail(ExitUsage, std::string(option) + " '" + text + "' is not a number");
        }
        return *value;
    }
    return fallback ? *fallback : last;
}

StepGrid experimentGrid(const SimOptions& options, const ModelDescription& model)
{
    const auto& experiment = model.experiment;
    const double start = timeOption(options.startTime, "--start-time", experiment.startTime, 0.0);
    const double stop = timeOption(options.stopTime, "--stop-time", experiment.stopTime, start + 1.0);
    // Without a step size anywhere, 500 steps: enough for a smooth curve.
    const double span = stop > start ? stop - start : 1.0;
    const double step = timeOption(options.stepSize, "--step-size", experiment.stepSize, span / 500.0);
    std::string why;
    const auto grid = makeStepGrid(start, stop, step, why);
    if (!grid) {
        fail(ExitUsage, "cannot run from t=" + formatReal(start) + " to t=" + formatReal(stop) +
                            " in steps of " + formatReal(step) + ": " + why);
    }
    return *grid;
}

std::string typeArticle(VariableType type)
{
    const std::string name = typeName(type);
    return (name[0] == 'I' || name[0] == 'E' ? "an " : "a ") + name;
}

struct RealValue {
    const ModelVariable* variable;
    double value;
};

bool settable(const ModelVariable& variable)
{
    return (variable.causality == Causality::Parameter || variable.causality == Causality::Input) &&
           variable.variability != "constant";
}

std::vector<RealValue> startValues(const ModelDescription& model)
{
    std::vector<RealValue> values;
    for (const auto& variable : model.variables) {
        if (variable.type == VariableType::Real && variable.start && settable(variable)) {
            values.push_back({&variable, *variable.start});
        }
    }
    return values;
}

std::vector<RealValue> commandLineValues(const SimOptions& options, const ModelDescription& model)
{
    std::vector<RealValue> values;
    for (const auto& text : options.assignments) {
        const auto assignment = parseAssignment(text);
        if (!assignment) {
            fail(ExitUsage, "--set '" + text + "': expected NAME=VALUE");
        }
        const auto* variable = findVariable(model, assignment->name);
        if (variable == nullptr) {
            fail(ExitUsage, "--set " + text + ": the model has no variable '" + assignment->name + "'");
        }
        if (!settable(*variable)) {
            const std::string what = variable->variability == "constant"
                                         ? std::string("is a constant")
                                         : std::string("has causality ") + causalityName(variable->causality);
            fail(ExitUsage, "--set " + text + ": '" + variable->name + "' " + what +
                                "; only parameters and inputs can be set");
        }
        if (variable->type != VariableType::Real) {
            fail(ExitUsage, "--set " + text + ": '" + variable->name + "' is " +
                                typeArticle(variable->type) + " variable; only Real variables can be set");
        }
        const auto value = parseReal(assignment->value);
        if (!value) {
            fail(ExitUsage, "--set " + text + ": '" + assignment->value + "' is not a number");
        }
        values.push_back({variable, *value});
    }
    return values;
}

std::vector<const ModelVariable*> recordedVariables(const SimOptions& options,
                                                    const ModelDescription& model)
{
    std::vector<const ModelVariable*> recorded;
    if (options.record.empty()) {
        for (const auto& variable : model.variables) {
            if (variable.causality == Causality::Output && variable.type == VariableType::Real) {
                recorded.push_back(&variable);
            }
        }
        return recorded;
    }
    for (const auto& name : options.record) {
        const auto* variable = findVariable(model, name);
        if (variable == nullptr) {
            fail(ExitUsage, "--record " + name + ": the model has no variable '" + name + "'");
        }
        if (variable->type != VariableType::Real) {
            fail(ExitUsage, "--record " + name + ": '" + name + "' is " + typeArticle(variable->type) +
                                " variable; only Real variables can be recorded");
        }
        recorded.push_back(variable);
    }
    return recorded;
}

// The input file's columns, matched to the model's inputs.
struct InputSchedule {
    InputTable table;
    std::vector<fmi2ValueReference> references;
    std::size_t row = 0;
};

InputSchedule inputSchedule(const SimOptions& options, const ModelDescription& model,
                            const std::vector<RealValue>& setValues)
{
    InputSchedule schedule;
    if (options.inputFile.empty()) {
        return schedule;
    }
    std::ifstream in(options.inputFile);
    if (!in) {
        fail(ExitUsage, "cannot read input file " + options.inputFile + ": " + std::strerror(errno));
    }
    schedule.table = readInputTable(in, options.inputFile);
    std::string inputs;
    for (const auto& variable : model.variables) {
        if (variable.causality == Causality::Input && variable.type == VariableType::Real) {
            inputs += (inputs.empty() ? "" : ", ") + variable.name;
        }
    }
    const auto& names = schedule.table.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto* variable = findVariable(model, names[i]);
        if (variable == nullptr || variable->causality != Causality::Input ||
            variable->type != VariableType::Real) {
            fail(ExitUsage, options.inputFile + ": column '" + names[i] +
                                "' is not a Real input of the model (inputs: " +
                                (inputs.empty() ? std::string("none") : inputs) + ")");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (names[j] == names[i]) {
                fail(ExitUsage, options.inputFile + ": column '" + names[i] + "' appears twice");
            }
        }
        for (const auto& set : setValues) {
            if (set.variable == variable) {
                fail(ExitUsage, "'" + names[i] + "' is given both by --set and by the input file " +
                                    options.inputFile);
            }
        }
        schedule.references.push_back(variable->valueReference);
    }
    return schedule;
}

// A run that fails before its first row leaves no empty results file; one
// that fails later keeps the rows it has, up to the failing step.
struct OutputFile {
    std::FILE* file = nullptr;
    std::string name;
    bool owned = false;
    bool written = false;
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile()
    {
        if (owned && file != nullptr) {
            std::fclose(file);
            if (!written) {
                std::remove(name.c_str());
            }
        }
    }
};

void openOutput(OutputFile& output, const SimOptions& options, const ModelDescription& model)
{
    if (options.outputFile == "-") {
        output.file = stdout;
        output.name = "standard output";
        return;
    }
    output.name = options.outputFile.empty() ? model.modelName + "_out.csv" : options.outputFile;
    output.file = std::fopen(output.name.c_str(), "w");
    if (output.file == nullptr) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
    output.owned = true;
}

void writeRow(OutputFile& output, std::string& row, double time, const std::vector<double>& values)
{
    row.clear();
    appendReal(row, time);
    for (const double value : values) {
        row += ',';
        appendReal(row, value);
    }
    row += '\n';
    if (std::fwrite(row.data(), 1, row.size(), output.file) != row.size()) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
}

void setReal(const FmuFunctions& fmi, Instance& instance, const ModelVariable& variable, double value,
             const char* origin)
{
    const fmi2ValueReference reference = variable.valueReference;
    check(instance, fmi.setReal(instance.component, &reference, 1, &value),
          std::string("fmi2SetReal of ") + variable.name + "=" + formatReal(value) + " (" + origin + ")");
}

void applyInputs(const FmuFunctions& fmi, Instance& instance, InputSchedule& schedule, double time,
                 bool force)
{
    if (schedule.references.empty()) {
        return;
    }
    const std::size_t row = rowAt(schedule.table, time, schedule.row);
    if (row == schedule.row && !force) {
        return; // held since the last step
    }
    schedule.row = row;
    const double* values = &schedule.table.values[row * schedule.references.size()];
    check(instance,
          fmi.setReal(instance.component, schedule.references.data(), schedule.references.size(), values),
          "fmi2SetReal of the input file's row at t=" + formatReal(schedule.table.times[row]));
}

std::string joinClassPath(const FmuFiles& fmu, const SimOptions& options)
{
    std::string path;
    for (const auto& jar : resourceJars(fmu)) {
        path += (path.empty() ? "" : ":") + jar;
    }
    for (const auto& entry : options.classPath) {
        path += (path.empty() ? "" : ":") + entry;
    }
    return path;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

void runSimulation(const SimOptions& options)
{
    const auto began = Clock::now();

    // Everything the user can get wrong is checked before the Java VM starts.
    TempFolder unpacked;
    const FmuFiles fmu = openFmu(options.fmuPath, unpacked);
    const ModelDescription model =
        parseModelDescription(fmu.modelDescriptionXml, options.fmuPath + ": modelDescription.xml");
    const std::string binary = binaryRelativePath(model.modelIdentifier);
    if (!isRegularFile(fmu.root + "/" + binary)) {
        fail(ExitBadFmu, options.fmuPath + " has no binary for this platform (" + binary + " is missing)");
    }
    const StepGrid grid = experimentGrid(options, model);
    const auto starts = startValues(model);
    const auto sets = commandLineValues(options, model);
    const auto recorded = recordedVariables(options, model);
    InputSchedule inputs = inputSchedule(options, model, sets);

    const std::string jvm = chooseJvmLibrary(options.jvmLibrary);
    if (jvm.empty()) {
        fail(ExitJavaVm, options.jvmLibrary.empty()
                             ? std::string("no Java VM library found; give its path with --jvm or set JAVA_HOME")
                             : "--jvm " + options.jvmLibrary + ": no such file");
    }
    OutputFile output;
    openOutput(output, options, model);

    const std::string classPath = joinClassPath(fmu, options);
    startJavaVm(jvm, classPath, options.vmOptions);
    // After the VM: its own handlers would end the process without letting
    // the instance go and the unpacked FMU be removed.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    FmuLibrary library;
    loadFmuLibrary(library, fmu.root + "/" + binary, options.fmuPath + ": " + binary);
    const FmuFunctions& fmi = library.fmi;
    const char* version = fmi.getVersion();
    if (version == nullptr || std::strcmp(version, "2.0") != 0) {
        fail(ExitBadFmu, options.fmuPath + ": fmi2GetVersion says '" + (version ? version : "") +
                             "', expected '2.0'");
    }

    Progress progress = startProgress(grid.count, options.progress);
    LogState logState;
    logState.progress = &progress;
    const fmi2CallbackFunctions callbacks = {logMessage, std::calloc, std::free, nullptr, &logState};
    const bool debug = options.debugLogging || !options.logCategories.empty();
    const std::string resources = fileUri(fmu.root + "/resources");

    Instance instance;
    instance.fmi = &fmi;
    instance.component = fmi.instantiate(model.modelName.c_str(), fmi2CoSimulation, model.guid.c_str(),
                                         resources.c_str(), &callbacks, fmi2False, debug ? fmi2True : fmi2False);
    if (instance.component == nullptr) {
        if (logState.javaClassesMissing) {
            fail(ExitFmuFailed, "fmi2Instantiate failed: the FMU's Java classes are not on the class path (" +
                                    (classPath.empty() ? std::string("empty") : classPath) +
                                    "); add them with --classpath");
        }
        fail(ExitFmuFailed, "fmi2Instantiate failed (returned NULL); the FMU's messages above say why");
    }
    if (!options.logCategories.empty()) {
        std::vector<fmi2String> categories;
        for (const auto& category : options.logCategories) {
            categories.push_back(category.c_str());
        }
        check(instance, fmi.setDebugLogging(instance.component, fmi2True, categories.size(), categories.data()),
              "fmi2SetDebugLogging");
    }

    check(instance, fmi.setupExperiment(instance.component, fmi2False, 0.0, grid.start, fmi2True, grid.stop),
          "fmi2SetupExperiment");
    check(instance, fmi.enterInitializationMode(instance.component), "fmi2EnterInitializationMode");
    for (const auto& start : starts) {
        setReal(fmi, instance, *start.variable, start.value, "start value");
    }
    for (const auto& set : sets) {
        setReal(fmi, instance, *set.variable, set.value, "--set");
    }
    applyInputs(fmi, instance, inputs, grid.start, true);
    check(instance, fmi.exitInitializationMode(instance.component), "fmi2ExitInitializationMode");

    std::vector<fmi2ValueReference> references;
    std::string header = "time";
    for (const auto* variable : recorded) {
        references.push_back(variable->valueReference);
        header += "," + csvField(variable->name);
    }
    header += '\n';
    std::fputs(header.c_str(), output.file);
    output.written = true;
    std::vector<double> values(references.size());
    std::string row;
    const auto readOutputs = [&](double time) {
        if (!references.empty()) {
            check(instance, fmi.getReal(instance.component, references.data(), references.size(), values.data()),
                  "fmi2GetReal at t=" + formatReal(time));
        }
        writeRow(output, row, time, values);
    };
    readOutputs(grid.start);

    const auto stepping = Clock::now();
    for (std::int64_t i = 0; i < grid.count; ++i) {
        const double time = gridTime(grid, i);
        const double next = gridTime(grid, i + 1);
        if (stopRequested != 0) {
            clearProgress(progress);
            fail(ExitInterrupted, "interrupted at t=" + formatReal(time));
        }
        applyInputs(fmi, instance, inputs, time, false);
        const fmi2Status status = fmi.doStep(instance.component, time, next - time, fmi2True);
        if (status != fmi2OK && status != fmi2Warning) {
            clearProgress(progress);
        }
        check(instance, status, "fmi2DoStep from t=" + formatReal(time) + " to t=" + formatReal(next));
        readOutputs(next);
        advanceProgress(progress, i + 1, next);
    }
    const auto stepped = Clock::now();
    clearProgress(progress);
    logState.progress = nullptr;

    check(instance, fmi.terminate(instance.component), "fmi2Terminate");
    fmi.freeInstance(instance.component);
    instance.component = nullptr;
    if (std::fflush(output.file) != 0 || std::ferror(output.file) != 0) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }

    const double total = seconds(Clock::now() - began);
    const double loop = seconds(stepped - stepping);
    std::string columns;
    for (const auto* variable : recorded) {
        columns += ", " + variable->name;
    }
    std::fprintf(stderr, "bvfmu-sim: %s: %lld steps from t=%s to t=%s (simulated %s s)\n",
                 model.modelName.c_str(), static_cast<long long>(grid.count), formatReal(grid.start).c_str(),
                 formatReal(grid.stop).c_str(), formatReal(grid.stop - grid.start).c_str());
    std::fprintf(stderr, "bvfmu-sim: wall time %.3f s: start-up %.3f s, stepping %.3f s (%.1f us per step)\n",
                 total, seconds(stepping - began), loop,
                 grid.count > 0 ? loop * 1e6 / static_cast<double>(grid.count) : 0.0);
    std::fprintf(stderr, "bvfmu-sim: results in %s (time%s)\n", output.name.c_str(), columns.c_str());
}
