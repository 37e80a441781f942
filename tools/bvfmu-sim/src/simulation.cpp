#include "simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "failure.h"
#include "fmi_calls.h"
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
    FmiCalls calls;
    bool fatal = false;
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance()
    {
        if (calls.component != nullptr && !fatal) {
            callFreeInstance(calls);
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
            fail(ExitUsage, std::string(option) + " '" + shown(text) + "' is not a number");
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

std::optional<double> toleranceOption(const SimOptions& options, const ModelDescription& model)
{
    if (options.relativeTolerance.empty()) {
        return model.experiment.tolerance;
    }
    const auto value = parseReal(options.relativeTolerance);
    if (!value || !(*value > 0.0)) {
        fail(ExitUsage, "--relative-tolerance '" + shown(options.relativeTolerance) +
                            "' is not a number greater than 0");
    }
    return value;
}

std::optional<double> timeoutOption(const SimOptions& options)
{
    if (options.timeout.empty()) {
        return std::nullopt;
    }
    const auto value = parseReal(options.timeout);
    if (!value || !(*value > 0.0) || *value > 1e9) {
        fail(ExitUsage, "--timeout '" + shown(options.timeout) + "' is not a number of seconds greater than 0");
    }
    return value;
}

UnpackLimits unpackLimits(const SimOptions& options)
{
    UnpackLimits limits;
    const auto read = [](const std::string& text, const char* option, unsigned long long& to) {
        if (text.empty()) {
            return;
        }
        const auto value = parseAmount(text);
        if (!value || *value == 0) {
            fail(ExitUsage, std::string(option) + " '" + shown(text) +
                                "' is not a count greater than 0 (digits, optionally with K, M or G)");
        }
        to = *value;
    };
    read(options.unpackSizeLimit, "--unpack-size-limit", limits.bytes);
    read(options.unpackEntryLimit, "--unpack-entry-limit", limits.entries);
    return limits;
}

std::string typeArticle(VariableType type)
{
    const std::string name = typeName(type);
    return (name[0] == 'I' || name[0] == 'E' ? "an " : "a ") + name;
}

// One value of a variable of any type, as it is handed to the FMU. Booleans
// and Enumerations travel in `integer`.
struct TypedValue {
    const ModelVariable* variable = nullptr;
    double real = 0.0;
    int integer = 0;
    std::string text;
};

const char* expectedText(VariableType type)
{
    switch (type) {
    case VariableType::Real: return "a number";
    case VariableType::Integer: return "an integer";
    case VariableType::Enumeration: return "an integer or an item name of its type";
    case VariableType::Boolean: return "true, false, 1 or 0";
    case VariableType::String: return "a text";
    }
    return "?";
}

// Reads `text` as a value of the variable's type (an Enumeration's also by
// item name); false when it is none.
bool parseValue(const ModelDescription& model, const ModelVariable& variable, const std::string& text,
                TypedValue& value)
{
    value.variable = &variable;
    switch (variable.type) {
    case VariableType::Real: {
        const auto real = parseReal(text);
        value.real = real.value_or(0.0);
        return real.has_value();
    }
    case VariableType::Integer:
    case VariableType::Enumeration: {
        auto integer = parseInteger(text);
        if (!integer && variable.type == VariableType::Enumeration) {
            integer = enumerationItemValue(model, variable, std::string(trim(text)));
        }
        value.integer = integer.value_or(0);
        return integer.has_value();
    }
    case VariableType::Boolean: {
        const auto boolean = parseBoolean(text);
        value.integer = boolean.value_or(false) ? fmi2True : fmi2False;
        return boolean.has_value();
    }
    case VariableType::String:
        value.text = text;
        return true;
    }
    return false;
}

std::string formatValue(const TypedValue& value)
{
    switch (value.variable->type) {
    case VariableType::Real: return formatReal(value.real);
    case VariableType::Boolean: return value.integer != fmi2False ? "true" : "false";
    case VariableType::String: return "\"" + shown(value.text) + "\"";
    default: return std::to_string(value.integer);
    }
}

// Inputs are set in initialization mode; everything else FMI lets a host
// set before initialization is set before fmi2EnterInitializationMode,
// the only time a variable with initial approx may be set.
bool setInInitializationMode(const ModelVariable& variable) { return variable.causality == Causality::Input; }

std::vector<TypedValue> startValues(const ModelDescription& model)
{
    std::vector<TypedValue> values;
    for (const auto& variable : model.variables) {
        const bool parameterOrInput =
            variable.causality == Causality::Parameter || variable.causality == Causality::Input;
        if (parameterOrInput && variable.startText && whyNotSettableBeforeInitialization(variable).empty()) {
            TypedValue value;
            parseValue(model, variable, *variable.startText, value); // checked when the description was read
            values.push_back(std::move(value));
        }
    }
    return values;
}

std::vector<TypedValue> commandLineValues(const SimOptions& options, const ModelDescription& model)
{
    std::vector<TypedValue> values;
    for (const auto& text : options.assignments) {
        const auto assignment = parseAssignment(text);
        if (!assignment) {
            fail(ExitUsage, "--set '" + shown(text) + "': expected NAME=VALUE");
        }
        const auto* variable = findVariable(model, assignment->name);
        if (variable == nullptr) {
            fail(ExitUsage, "--set " + shown(text) + ": the model has no variable '" + shown(assignment->name) + "'");
        }
        const std::string why = whyNotSettableBeforeInitialization(*variable);
        if (!why.empty()) {
            fail(ExitUsage, "--set " + shown(text) + ": '" + shown(variable->name) + "' " + why);
        }
        TypedValue value;
        if (!parseValue(model, *variable, assignment->value, value)) {
            fail(ExitUsage, "--set " + shown(text) + ": '" + shown(assignment->value) + "' is not " +
                                expectedText(variable->type) + " (" + shown(variable->name) + " is " +
                                typeArticle(variable->type) + " variable)");
        }
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<const ModelVariable*> recordedVariables(const SimOptions& options,
                                                    const ModelDescription& model)
{
    std::vector<const ModelVariable*> recorded;
    if (options.record.empty()) {
        for (const auto& variable : model.variables) {
            if (variable.causality == Causality::Output) {
                recorded.push_back(&variable);
            }
        }
        return recorded;
    }
    for (const auto& name : options.record) {
        const auto* variable = findVariable(model, name);
        if (variable == nullptr) {
            fail(ExitUsage, "--record " + shown(name) + ": the model has no variable '" + shown(name) + "'");
        }
        recorded.push_back(variable);
    }
    return recorded;
}

// Value references and values of one FMI type, for one call of its setter.
struct ValueBatch {
    std::vector<fmi2ValueReference> references;
    std::vector<fmi2Real> reals;
    std::vector<fmi2Integer> integers;
    std::vector<fmi2String> texts;
};

enum Batch { RealBatch, IntegerBatch, BooleanBatch, StringBatch, BatchCount };

Batch batchOf(VariableType type)
{
    switch (type) {
    case VariableType::Real: return RealBatch;
    case VariableType::Boolean: return BooleanBatch;
    case VariableType::String: return StringBatch;
    default: return IntegerBatch;
    }
}

const char* const setterNames[BatchCount] = {"fmi2SetReal", "fmi2SetInteger", "fmi2SetBoolean", "fmi2SetString"};
const char* const getterNames[BatchCount] = {"fmi2GetReal", "fmi2GetInteger", "fmi2GetBoolean", "fmi2GetString"};

// Sets the values, one setter call per type, in the order Real, Integer
// (with Enumeration), Boolean, String.
void setValues(Instance& instance, const std::vector<TypedValue>& values, const char* what, double time = NAN)
{
    ValueBatch batches[BatchCount];
    for (const auto& value : values) {
        const Batch batch = batchOf(value.variable->type);
        auto& into = batches[batch];
        into.references.push_back(value.variable->valueReference);
        into.reals.push_back(value.real);
        into.integers.push_back(value.integer);
        into.texts.push_back(value.text.c_str());
    }
    auto& calls = instance.calls;
    for (int batch = 0; batch < BatchCount; ++batch) {
        auto& b = batches[batch];
        if (b.references.empty()) {
            continue;
        }
        const auto* vr = b.references.data();
        const auto n = b.references.size();
        fmi2Status status = fmi2OK;
        switch (batch) {
        case RealBatch: status = callSetReal(calls, vr, n, b.reals.data()); break;
        case IntegerBatch: status = callSetInteger(calls, vr, n, b.integers.data()); break;
        case BooleanBatch: status = callSetBoolean(calls, vr, n, b.integers.data()); break;
        default: status = callSetString(calls, vr, n, b.texts.data()); break;
        }
        if (status == fmi2OK || status == fmi2Warning) {
            continue;
        }
        std::string names;
        for (const auto& value : values) {
            if (batchOf(value.variable->type) == batch) {
                names += (names.empty() ? "" : ", ") + shown(value.variable->name) + "=" + formatValue(value);
            }
        }
        check(instance, status,
              std::string(setterNames[batch]) + " of " + names + " (" + what +
                  (std::isnan(time) ? std::string() : " at t=" + formatReal(time)) + ")");
    }
}

// One column of the input file, read as its input's type.
struct InputColumn {
    const ModelVariable* variable = nullptr;
    bool linear = false;
    std::vector<double> reals;
    std::vector<TypedValue> values;
};

// The input file's columns, matched to the model's inputs.
struct InputSchedule {
    InputTable table;
    std::vector<InputColumn> columns;
    bool anyLinear = false;
    std::size_t row = 0;
    bool applied = false;
    std::vector<TypedValue> current;
};

bool interpolated(const ModelVariable& variable, const std::string& mode)
{
    if (variable.type != VariableType::Real || mode == "hold") {
        return false;
    }
    return mode == "linear" || variable.variability == "continuous";
}

InputSchedule inputSchedule(const SimOptions& options, const ModelDescription& model,
                            const std::vector<TypedValue>& setValues)
{
    InputSchedule schedule;
    const std::string& mode = options.inputInterpolation;
    if (!mode.empty() && mode != "hold" && mode != "linear") {
        fail(ExitUsage, "--input-interpolation '" + shown(mode) + "': expected hold or linear");
    }
    if (options.inputFile.empty()) {
        return schedule;
    }
    std::ifstream in(options.inputFile);
    if (!in) {
        fail(ExitUsage, "cannot read input file " + options.inputFile + ": " + std::strerror(errno));
    }
    schedule.table = readInputTable(in, options.inputFile);
    const auto& table = schedule.table;
    std::string inputs;
    for (const auto& variable : model.variables) {
        if (variable.causality == Causality::Input) {
            inputs += (inputs.empty() ? "" : ", ") + shown(variable.name);
        }
    }
    const auto& names = table.names;
    const std::size_t width = names.size();
    for (std::size_t i = 0; i < width; ++i) {
        const auto* variable = findVariable(model, names[i]);
        if (variable == nullptr || variable->causality != Causality::Input) {
            fail(ExitUsage, options.inputFile + ": column '" + shown(names[i]) +
                                "' is not an input of the model (inputs: " +
                                (inputs.empty() ? std::string("none") : inputs) + ")");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (names[j] == names[i]) {
                fail(ExitUsage, options.inputFile + ": column '" + shown(names[i]) + "' appears twice");
            }
        }
        for (const auto& set : setValues) {
            if (set.variable == variable) {
                fail(ExitUsage, "'" + shown(names[i]) + "' is given both by --set and by the input file " +
                                    options.inputFile);
            }
        }
        InputColumn column;
        column.variable = variable;
        column.linear = interpolated(*variable, mode);
        for (std::size_t row = 0; row < table.times.size(); ++row) {
            const std::string& cell = table.cells[row * width + i];
            TypedValue value;
            if (!parseValue(model, *variable, cell, value)) {
                fail(ExitUsage, options.inputFile + ", line " + std::to_string(table.lines[row]) + ": " +
                                    shown(names[i]) + " '" + shown(cell) + "' is not " +
                                    expectedText(variable->type));
            }
            column.reals.push_back(value.real);
            column.values.push_back(std::move(value));
        }
        schedule.anyLinear = schedule.anyLinear || column.linear;
        schedule.columns.push_back(std::move(column));
    }
    return schedule;
}

// Sets the inputs for a step that starts at t: held values from the row at
// t, interpolated ones between that row and the next. Held values are set
// again only when the row changes.
void applyInputs(Instance& instance, InputSchedule& schedule, double time)
{
    if (schedule.columns.empty()) {
        return;
    }
    const std::size_t row = rowAt(schedule.table, time, schedule.row);
    if (schedule.applied && row == schedule.row && !schedule.anyLinear) {
        return;
    }
    schedule.row = row;
    schedule.applied = true;
    auto& values = schedule.current;
    values.clear();
    for (const auto& column : schedule.columns) {
        TypedValue value = column.values[row];
        if (column.linear) {
            value.real = interpolateAt(schedule.table, column.reals, time, row);
        }
        values.push_back(std::move(value));
    }
    setValues(instance, values, "input file", time);
}

// Whether some row's time falls between two communication points.
bool rowsBetweenPoints(const InputTable& table, const StepGrid& grid)
{
    for (const double t : table.times) {
        if (t <= grid.start || t >= grid.stop) {
            continue;
        }
        const double steps = (t - grid.start) / grid.stepSize;
        if (std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, steps)) {
            return true;
        }
    }
    return false;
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
    output.name = options.outputFile.empty() ? defaultOutputFile(model.modelName) : options.outputFile;
    output.file = std::fopen(output.name.c_str(), "w");
    if (output.file == nullptr) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
    output.owned = true;
}

// The recorded variables, read with one getter call per type after each
// communication point and written as one CSV row.
struct Recorder {
    std::vector<const ModelVariable*> columns;
    std::vector<Batch> batchOfColumn;
    std::vector<fmi2ValueReference> references[BatchCount];
    std::vector<fmi2Real> reals;
    std::vector<fmi2Integer> integers;
    std::vector<fmi2Boolean> booleans;
    std::vector<fmi2String> texts;
    std::string row;
    double lastTime = 0.0;
};

Recorder makeRecorder(const std::vector<const ModelVariable*>& recorded)
{
    Recorder recorder;
    recorder.columns = recorded;
    for (const auto* variable : recorded) {
        const Batch batch = batchOf(variable->type);
        recorder.batchOfColumn.push_back(batch);
        recorder.references[batch].push_back(variable->valueReference);
    }
    recorder.reals.resize(recorder.references[RealBatch].size());
    recorder.integers.resize(recorder.references[IntegerBatch].size());
    recorder.booleans.resize(recorder.references[BooleanBatch].size());
    recorder.texts.resize(recorder.references[StringBatch].size());
    return recorder;
}

void writeText(OutputFile& output, const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), output.file) != text.size()) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
}

void writeHeader(OutputFile& output, const Recorder& recorder)
{
    std::string header = "time";
    for (const auto* variable : recorder.columns) {
        header += "," + csvField(variable->name);
    }
    header += '\n';
    writeText(output, header);
    output.written = true;
}

void recordRow(Instance& instance, Recorder& recorder, OutputFile& output, double time)
{
    auto& calls = instance.calls;
    const auto& refs = recorder.references;
    const auto checked = [&](fmi2Status status, Batch batch) {
        if (status != fmi2OK && status != fmi2Warning) {
            check(instance, status, std::string(getterNames[batch]) + " at t=" + formatReal(time));
        }
    };
    if (!refs[RealBatch].empty()) {
        checked(callGetReal(calls, refs[RealBatch].data(), refs[RealBatch].size(), recorder.reals.data()),
                RealBatch);
    }
    if (!refs[IntegerBatch].empty()) {
        checked(callGetInteger(calls, refs[IntegerBatch].data(), refs[IntegerBatch].size(),
                               recorder.integers.data()),
                IntegerBatch);
    }
    if (!refs[BooleanBatch].empty()) {
        checked(callGetBoolean(calls, refs[BooleanBatch].data(), refs[BooleanBatch].size(),
                               recorder.booleans.data()),
                BooleanBatch);
    }
    if (!refs[StringBatch].empty()) {
        checked(callGetString(calls, refs[StringBatch].data(), refs[StringBatch].size(), recorder.texts.data()),
                StringBatch);
    }
    auto& row = recorder.row;
    row.clear();
    appendReal(row, time);
    std::size_t next[BatchCount] = {0, 0, 0, 0};
    for (const Batch batch : recorder.batchOfColumn) {
        row += ',';
        const std::size_t i = next[batch]++;
        switch (batch) {
        case RealBatch: appendReal(row, recorder.reals[i]); break;
        case IntegerBatch: row += std::to_string(recorder.integers[i]); break;
        case BooleanBatch: row += recorder.booleans[i] != fmi2False ? '1' : '0'; break;
        default: row += csvField(recorder.texts[i] != nullptr ? recorder.texts[i] : ""); break;
        }
    }
    row += '\n';
    writeText(output, row);
    recorder.lastTime = time;
}

// The FMI functions a run needs beyond the ones every run calls, by the
// types it sets and reads.
void checkTypedFunctions(const FmuFunctions& fmi, const std::string& shownPath,
                         const std::vector<const ModelVariable*>& used)
{
    bool needs[BatchCount] = {false, false, false, false};
    for (const auto* variable : used) {
        needs[batchOf(variable->type)] = true;
    }
    const struct {
        Batch batch;
        bool present;
        const char* name;
    } functions[] = {
        {IntegerBatch, fmi.setInteger != nullptr, "fmi2SetInteger"},
        {IntegerBatch, fmi.getInteger != nullptr, "fmi2GetInteger"},
        {BooleanBatch, fmi.setBoolean != nullptr, "fmi2SetBoolean"},
        {BooleanBatch, fmi.getBoolean != nullptr, "fmi2GetBoolean"},
        {StringBatch, fmi.setString != nullptr, "fmi2SetString"},
        {StringBatch, fmi.getString != nullptr, "fmi2GetString"},
    };
    for (const auto& function : functions) {
        if (needs[function.batch] && !function.present) {
            fail(ExitBadFmu, shownPath + " does not export " + function.name);
        }
    }
}

// After fmi2Discard: whether the FMU ended the simulation itself
// (fmi2Terminated true), and the time it reached.
std::optional<double> endedByFmu(Instance& instance, double from, double to)
{
    const auto& fmi = *instance.calls.fmi;
    if (fmi.getBooleanStatus == nullptr) {
        return std::nullopt;
    }
    fmi2Boolean terminated = fmi2False;
    const fmi2Status status = callGetBooleanStatus(instance.calls, fmi2Terminated, &terminated);
    if ((status != fmi2OK && status != fmi2Warning) || terminated == fmi2False) {
        return std::nullopt;
    }
    double reached = from;
    fmi2Real last = 0.0;
    if (fmi.getRealStatus != nullptr) {
        const fmi2Status timeStatus = callGetRealStatus(instance.calls, fmi2LastSuccessfulTime, &last);
        if ((timeStatus == fmi2OK || timeStatus == fmi2Warning) && std::isfinite(last)) {
            reached = std::clamp(last, from, to);
        }
    }
    return reached;
}

// --timeout: the stepping loop stops at the first step that begins after
// the deadline. A call that does not come back at all is caught by this
// watchdog a second later: it flushes the rows so far, removes the unpacked
// FMU and ends the process, since a stuck FMU cannot be stopped any other way.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
    Watchdog() = default;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            wake.notify_one();
            thread.join();
        }
    }
};

void startWatchdog(Watchdog& watchdog, Clock::time_point deadline, double seconds, std::FILE* output,
                   const std::string& unpacked)
{
    watchdog.thread = std::thread([&watchdog, deadline, seconds, output, unpacked] {
        std::unique_lock<std::mutex> lock(watchdog.mutex);
        if (watchdog.wake.wait_until(lock, deadline + std::chrono::seconds(1), [&] { return watchdog.done; })) {
            return;
        }
        std::fflush(output);
        if (!unpacked.empty()) {
            removeTree(unpacked);
        }
        std::fprintf(stderr, "\nbvfmu-sim: error: timeout: an FMI call was still running %s s after the start "
                             "(--timeout); the rows so far are kept\n",
                     formatReal(seconds).c_str());
        std::fflush(stderr);
        _exit(ExitTimeout);
    });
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

std::string defaultOutputFile(const std::string& modelName) { return plainFileName(modelName) + "_out.csv"; }

void runSimulation(const SimOptions& options)
{
    const auto began = Clock::now();

    // Everything the user can get wrong is checked before the Java VM starts.
    const auto timeout = timeoutOption(options);
    TempFolder unpacked;
    const FmuFiles fmu = openFmu(options.fmuPath, unpacked, unpackLimits(options));
    const ModelDescription model =
        parseModelDescription(fmu.modelDescriptionXml, options.fmuPath);
    const std::string binary = binaryRelativePath(model.modelIdentifier);
    if (!isRegularFile(fmu.root + "/" + binary)) {
        fail(ExitBadFmu, options.fmuPath + " has no binary for this platform (" + binary + " is missing)");
    }
    const StepGrid grid = experimentGrid(options, model);
    const auto tolerance = toleranceOption(options, model);
    const auto starts = startValues(model);
    const auto sets = commandLineValues(options, model);
    const auto recorded = recordedVariables(options, model);
    InputSchedule inputs = inputSchedule(options, model, sets);
    std::vector<const ModelVariable*> used = recorded;
    for (const auto* values : {&starts, &sets}) {
        for (const auto& value : *values) {
            used.push_back(value.variable);
        }
    }
    for (const auto& column : inputs.columns) {
        used.push_back(column.variable);
    }
    // Steps end at every row time between communication points, so that no
    // change waits for the next point; an FMU that needs a fixed step size
    // gets the grid only.
    const bool splitSteps = !inputs.columns.empty() && model.canHandleVariableStepSize;
    if (!inputs.columns.empty() && !model.canHandleVariableStepSize && rowsBetweenPoints(inputs.table, grid)) {
        std::fprintf(stderr, "bvfmu-sim: warning: %s: rows between communication points take effect at the next "
                             "point: the FMU cannot vary its step size (canHandleVariableCommunicationStepSize "
                             "is not true)\n",
                     options.inputFile.c_str());
    }

    const std::string jvm = chooseJvmLibrary(options.jvmLibrary);
    if (jvm.empty()) {
        fail(ExitJavaVm, options.jvmLibrary.empty()
                             ? std::string("no Java VM library found; give its path with --jvm or set JAVA_HOME")
                             : "--jvm " + options.jvmLibrary + ": no such file");
    }
    OutputFile output;
    openOutput(output, options, model);
    const auto deadline =
        timeout ? began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout))
                : Clock::time_point::max();
    Watchdog watchdog;
    if (timeout) {
        startWatchdog(watchdog, deadline, *timeout, output.file, unpacked.path);
    }

    const std::string classPath = joinClassPath(fmu, options);
    startJavaVm(jvm, classPath, options.vmOptions);
    // After the VM: its own handlers would end the process without letting
    // the instance go and the unpacked FMU be removed.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    FmuLibrary library;
    const std::string shownBinary = options.fmuPath + ": " + binary;
    loadFmuLibrary(library, fmu.root + "/" + binary, shownBinary);
    const FmuFunctions& fmi = library.fmi;
    checkTypedFunctions(fmi, shownBinary, used);

    Progress progress = startProgress(grid.count, options.progress);
    // The FMU keeps a pointer to the callbacks and calls the logger until
    // fmi2FreeInstance: both outlive the instance.
    LogState logState;
    logState.progress = &progress;
    const fmi2CallbackFunctions callbacks = {logMessage, std::calloc, std::free, nullptr, &logState};
    Instance instance;
    auto& calls = instance.calls;
    calls.fmi = &fmi;
    calls.trace = options.fmiLogging;
    calls.progress = &progress;
    const char* version = callGetVersion(calls);
    if (version == nullptr || std::strcmp(version, "2.0") != 0) {
        fail(ExitBadFmu, options.fmuPath + ": fmi2GetVersion says '" + shown(version ? version : "") +
                             "', expected '2.0'");
    }

    const bool debug = options.debugLogging || !options.logCategories.empty();
    const std::string resources = fileUri(fmu.root + "/resources");

    if (callInstantiate(calls, model.modelName.c_str(), model.guid.c_str(), resources.c_str(), &callbacks, debug) ==
        nullptr) {
        if (logState.javaClassesMissing) {
            fail(ExitFmuFailed, "fmi2Instantiate failed: the FMU's Java classes are not on the class path (" +
                                    (classPath.empty() ? std::string("empty") : classPath) +
                                    "); add them with --classpath");
        }
        fail(ExitFmuFailed, "fmi2Instantiate failed (returned NULL); the FMU's messages above say why");
    }
    if (!options.logCategories.empty()) {
        check(instance, callSetDebugLogging(calls, true, options.logCategories), "fmi2SetDebugLogging");
    }

    check(instance,
          callSetupExperiment(calls, tolerance.has_value(), tolerance.value_or(0.0), grid.start, true, grid.stop),
          "fmi2SetupExperiment");
    const auto phase = [](const std::vector<TypedValue>& values, bool initializationMode) {
        std::vector<TypedValue> chosen;
        for (const auto& value : values) {
            if (setInInitializationMode(*value.variable) == initializationMode) {
                chosen.push_back(value);
            }
        }
        return chosen;
    };
    setValues(instance, phase(starts, false), "start value");
    setValues(instance, phase(sets, false), "--set");
    check(instance, callEnterInitializationMode(calls), "fmi2EnterInitializationMode");
    setValues(instance, phase(starts, true), "start value");
    setValues(instance, phase(sets, true), "--set");
    applyInputs(instance, inputs, grid.start);
    check(instance, callExitInitializationMode(calls), "fmi2ExitInitializationMode");

    Recorder recorder = makeRecorder(recorded);
    writeHeader(output, recorder);
    recordRow(instance, recorder, output, grid.start);

    const auto stepping = Clock::now();
    double time = grid.start;
    std::int64_t steps = 0;
    std::optional<double> endedAt;
    for (std::int64_t i = 0; i < grid.count;) {
        const double next = gridTime(grid, i + 1);
        if (stopRequested != 0) {
            clearProgress(progress);
            fail(ExitInterrupted, "interrupted at t=" + formatReal(time));
        }
        if (Clock::now() > deadline) {
            clearProgress(progress);
            fail(ExitTimeout, "timeout: stopped at t=" + formatReal(time) + " after " + formatReal(*timeout) +
                                  " s (--timeout); the rows so far are kept");
        }
        double end = next;
        if (splitSteps) {
            const double row = nextRowTime(inputs.table, time, inputs.row);
            if (row < next - timeSlack(next)) {
                end = row;
            }
        }
        applyInputs(instance, inputs, time);
        const fmi2Status status = callDoStep(calls, time, end - time);
        if (status != fmi2OK && status != fmi2Warning) {
            clearProgress(progress);
        }
        if (status == fmi2Discard) {
            endedAt = endedByFmu(instance, time, end);
            if (endedAt) {
                ++steps; // it got as far as *endedAt
                break;
            }
        }
        check(instance, status, "fmi2DoStep from t=" + formatReal(time) + " to t=" + formatReal(end));
        ++steps;
        time = end;
        if (end == next) {
            ++i;
            recordRow(instance, recorder, output, next);
            advanceProgress(progress, i, next);
        }
    }
    const auto stepped = Clock::now();
    clearProgress(progress);
    logState.progress = nullptr;
    if (endedAt) {
        if (*endedAt > recorder.lastTime) {
            recordRow(instance, recorder, output, *endedAt);
        }
        std::fprintf(stderr,
                     "bvfmu-sim: %s ended the simulation itself at t=%s (fmi2DoStep from t=%s returned "
                     "fmi2Discard, fmi2Terminated is true)\n",
                     shown(model.modelName).c_str(), formatReal(*endedAt).c_str(), formatReal(time).c_str());
    }

    check(instance, callTerminate(calls), "fmi2Terminate");
    callFreeInstance(calls);
    if (std::fflush(output.file) != 0 || std::ferror(output.file) != 0) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }

    const double total = seconds(Clock::now() - began);
    const double loop = seconds(stepped - stepping);
    const double reached = endedAt ? *endedAt : grid.stop;
    std::string columns;
    for (const auto* variable : recorded) {
        columns += ", " + shown(variable->name);
    }
    std::fprintf(stderr, "bvfmu-sim: %s: %lld steps from t=%s to t=%s (simulated %s s)\n",
                 shown(model.modelName).c_str(), static_cast<long long>(steps), formatReal(grid.start).c_str(),
                 formatReal(reached).c_str(), formatReal(reached - grid.start).c_str());
    std::fprintf(stderr, "bvfmu-sim: wall time %.3f s: start-up %.3f s, stepping %.3f s (%.1f us per step)\n",
                 total, seconds(stepping - began), loop,
                 steps > 0 ? loop * 1e6 / static_cast<double>(steps) : 0.0);
    std::fprintf(stderr, "bvfmu-sim: results in %s (time%s)\n", output.name.c_str(), columns.c_str());
}
