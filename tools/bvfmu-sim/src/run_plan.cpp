/*
 * Checks the command line against the FMU and settles what a run will do before the FMU's code is
 * called. planRun drives it: it opens the FMU, parses the model description, and derives the step
 * grid, the output grid, the values to set, the variables to record and the input schedule, each
 * step building on earlier ones. An option given by the user goes before the model description's
 * value, and that before a built-in default. What cannot be run ends in fail, with ExitUsage for
 * the user's mistakes and ExitBadFmu for the FMU's; lesser problems are warnings on standard
 * error.
 */
#include "run_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "failure.h"
#include "run.h"
#include "run_values.h"
#include "text.h"

namespace {

// The most result rows that the FMU's DefaultExperiment alone may ask for.
constexpr std::int64_t maxDefaultRows = 10000000;

} // namespace

// Takes the option's text if there is one, then the model description's value, then `last`. A text
// that is no number is an error and does not fall through to the next source.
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

// The defaults build on one another, so start, stop and step are settled in this order. With
// --start-time 5 and nothing else given anywhere, stop is 5 + 1 = 6 and the step 1 / 500 = 0.002.
// When stop is not after start the span counts as 1, so the default step is never zero or
// negative.
StepGrid experimentGrid(const SimOptions& options, const ModelDescription& model)
{
    const auto& experiment = model.experiment;
    const double start = timeOption(options.startTime, "--start-time", experiment.startTime, 0.0);
    const double stop = timeOption(options.stopTime, "--stop-time", experiment.stopTime, start + 1.0);
    // Without a step size anywhere, 500 steps: enough for a smooth curve.
    const double span = stop > start ? stop - start : 1.0;
    const double step = timeOption(options.stepSize, "--step-size", experiment.stepSize, span / 500.0);
    // Times that all come from the model description are the FMU's fault when
    // they cannot be run, and the FMU does not decide alone how many rows the
    // results take.
    const bool fromModel = options.startTime.empty() && options.stopTime.empty() && options.stepSize.empty();
    const std::string source = fromModel ? "the model description's DefaultExperiment: " : "";
    std::string why;
    // Whether the three numbers fit together is left to makeStepGrid, which gives its reason in
    // `why`.
    auto grid = makeStepGrid(start, stop, step, why);
    if (!grid) {
        fail(fromModel ? ExitBadFmu : ExitUsage, source + "cannot run from t=" + formatReal(start) + " to t=" +
                                                     formatReal(stop) + " in steps of " + formatReal(step) + ": " +
                                                     why);
    }
    // Any one of the four options lifts this limit, since the user has then had a say in the
    // number of rows. A DefaultExperiment from 0 to 1000 in steps of 0.00001 would make 100
    // million rows and is refused.
    if (fromModel && options.outputInterval.empty() && grid->count > maxDefaultRows) {
        fail(ExitBadFmu, source + "from t=" + formatReal(start) + " to t=" + formatReal(stop) + " in steps of " +
                             formatReal(step) + " makes " + std::to_string(grid->count) + " rows, more than " +
                             std::to_string(maxDefaultRows) +
                             ": give --stop-time, --step-size or --output-interval");
    }
    // What the FMU says it cannot take, it never gets: a shortened last step.
    if (!model.canHandleVariableStepSize && endAtLastWholeStep(*grid)) {
        // endAtLastWholeStep has changed the grid by now, so count and stop are the shortened
        // ones, while `stop` still holds the time asked for. A count of 0 means that the step is
        // longer than the whole run.
        if (grid->count == 0) {
            fail(ExitUsage, "cannot run from t=" + formatReal(start) + " to t=" + formatReal(stop) +
                                " in steps of " + formatReal(step) + ": not one whole step, and the FMU cannot "
                                "vary its step size (canHandleVariableCommunicationStepSize is not true)");
        }
        // Ending early is only worth a warning: from 0 to 1 in steps of 0.3, the run stops at 0.9.
        std::fprintf(stderr,
                     "bvfmu-sim: warning: the stop time %s is not on the step grid (%s + i*%s) and the FMU cannot "
                     "vary its step size (canHandleVariableCommunicationStepSize is not true): the run ends "
                     "at the last whole step, t=%s\n",
                     formatReal(stop).c_str(), formatReal(start).c_str(), formatReal(step).c_str(),
                     formatReal(grid->stop).c_str());
    }
    return *grid;
}

// Without --output-interval there is a row at each communication point. `steps` must be the grid
// that experimentGrid returned, as its stop time may be earlier than the one asked for.
StepGrid outputGrid(const SimOptions& options, const ModelDescription& model, const StepGrid& steps)
{
    if (options.outputInterval.empty()) {
        return steps;
    }
    const auto interval = parseReal(options.outputInterval);
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!interval || !(*interval > 0.0)) {
        fail(ExitUsage, "--output-interval '" + shown(options.outputInterval) + "' is not a number greater than 0");
    }
    // A row between two communication points would need a shortened step. With steps of 0.1, an
    // interval of 0.2 passes and 0.25 is refused unless the FMU can vary its step.
    if (!model.canHandleVariableStepSize && !wholeStepsOf(steps, *interval)) {
        fail(ExitUsage, "--output-interval " + shown(options.outputInterval) + " is not a whole number of steps of " +
                            formatReal(steps.stepSize) + ", and the FMU cannot vary its step size "
                            "(canHandleVariableCommunicationStepSize is not true)");
    }
    std::string why;
    const auto grid = makeStepGrid(steps.start, steps.stop, *interval, why);
    if (!grid) {
        fail(ExitUsage, "--output-interval " + shown(options.outputInterval) + ": " + why);
    }
    return *grid;
}

// Nullopt means that the FMU is given no tolerance. The same bad value is treated by its source:
// from the model description it costs a warning and is dropped, from the command line it ends the
// run.
std::optional<double> toleranceOption(const SimOptions& options, const ModelDescription& model)
{
    if (options.relativeTolerance.empty()) {
        const auto tolerance = model.experiment.tolerance;
        // A missing tolerance does not enter this branch and is returned as it is, without a
        // warning.
        if (tolerance && !(*tolerance > 0.0 && std::isfinite(*tolerance))) {
            std::fprintf(stderr,
                         "bvfmu-sim: warning: the model description's DefaultExperiment tolerance %s is not a "
                         "number greater than 0: the FMU is given none\n",
                         formatReal(*tolerance).c_str());
            return std::nullopt;
        }
        return tolerance;
    }
    const auto value = parseReal(options.relativeTolerance);
    if (!value || !(*value > 0.0)) {
        fail(ExitUsage, "--relative-tolerance '" + shown(options.relativeTolerance) +
                            "' is not a number greater than 0");
    }
    return value;
}

// Nullopt, for an option not given, means no limit on the wall time.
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

// A limit whose option is empty keeps the default that UnpackLimits sets. Zero is refused and does
// not mean "no limit".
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

// The FMI functions a run needs beyond the ones every run calls, by the
// types it sets and reads.
void checkTypedFunctions(const FmuFunctions& fmi, const std::string& shownPath,
                         const std::vector<const ModelVariable*>& used)
{
    // `used` may name a variable several times, which does no harm here: only the types that occur
    // matter.
    bool needs[BatchCount] = {false, false, false, false};
    for (const auto* variable : used) {
        needs[batchOf(variable->type)] = true;
    }
    // The list of used variables does not say which are set and which are read, so a type that
    // occurs needs both its setter and its getter.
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

// The FMU's own jars come first and so win over --class-path entries when Java finds a class in
// both. Jars a.jar and b.jar with the entry c give "a.jar:b.jar:c"; with neither the path is
// empty.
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


namespace {

// The categories must be the FMU's own: an unknown one would reach the FMU,
// which may ignore it without a word.
void checkLogCategories(const SimOptions& options, const ModelDescription& model)
{
    NamedList known;
    for (const auto& name : model.logCategories) {
        addNamed(known, [&] { return shown(name); });
    }
    for (const auto& category : options.logCategories) {
        if (std::find(model.logCategories.begin(), model.logCategories.end(), category) !=
            model.logCategories.end()) {
            continue;
        }
        // With no categories declared there is nothing to suggest or list, so the message points
        // to the other option instead.
        if (model.logCategories.empty()) {
            fail(ExitUsage, "--log-categories " + shown(category) +
                                ": the FMU declares no log categories (no LogCategories in its model description); "
                                "--debug-logging turns its logging on");
        }
        const std::string nearest = nearestName(category, model.logCategories);
        fail(ExitUsage, "--log-categories " + shown(category) + ": the FMU has no such log category" +
                            (nearest.empty() ? "" : " (did you mean '" + shown(nearest) + "'?)") +
                            "; its categories: " + namedText(known));
    }
}

} // namespace

// The order matters. The timeout needs no FMU and is checked before anything is unpacked; the
// description must be parsed before the grids, the output grid needs the step grid, and the input
// schedule needs the --set values. On a failure the plan is left partly filled and must not be
// run.
void planRun(RunPlan& plan, const SimOptions& options, TempFolder& unpacked)
{
    plan.timeout = timeoutOption(options);
    plan.fmu = openFmu(options.fmuPath, unpacked, unpackLimits(options));
    plan.model = parseModelDescription(plan.fmu.modelDescriptionXml, options.fmuPath);
    // The recorded variables and typed values point into plan.model, so it must not be replaced or
    // changed after this.
    const auto& model = plan.model;
    plan.binary = binaryRelativePath(model.modelIdentifier);
    // Found out here, a missing binary is reported as the FMU's fault, with the path that was
    // looked for, and not later as a failed load.
    if (!isRegularFile(plan.fmu.root + "/" + plan.binary)) {
        fail(ExitBadFmu, options.fmuPath + " has no binary for this platform (" + plan.binary + " is missing)");
    }
    plan.steps = experimentGrid(options, model);
    plan.outputs = outputGrid(options, model, plan.steps);
    plan.tolerance = toleranceOption(options, model);
    checkLogCategories(options, model);
    plan.starts = startValues(model);
    plan.sets = commandLineValues(options, model);
    // Set by recordedVariables when it chose other variables for want of outputs, so that the user
    // learns why these columns appear.
    bool fellBack = false;
    plan.recorded = recordedVariables(options, model, fellBack);
    if (fellBack) {
        NamedList names;
        for (const auto* variable : plan.recorded) {
            addNamed(names, [&] { return shown(variable->name); });
        }
        std::fprintf(stderr, "bvfmu-sim: the FMU has no outputs; recording its other variables instead: %s\n",
                     namedText(names, "none").c_str());
    }
    plan.inputs = inputSchedule(options, model, plan.sets);
    // Steps end at every input event between communication points, so that
    // no change waits for the next point; an FMU that needs a fixed step size
    // gets the grid only.
    plan.splitAtEvents = model.canHandleVariableStepSize;
    // Only an FMU bound to the grid gets this warning; for the others the steps are split and the
    // events take effect on time.
    if (!plan.splitAtEvents && eventsBetweenPoints(plan.inputs, plan.steps)) {
        std::fprintf(stderr,
                     "bvfmu-sim: warning: %s: events between communication points take effect at the next point: "
                     "the FMU cannot vary its step size (canHandleVariableCommunicationStepSize is not true)\n",
                     options.inputFile.c_str());
    }
    // Gathers the variables read, set at the start and driven by inputs, which is what
    // checkTypedFunctions goes by. It has to come last, when the other lists are complete; a
    // variable in several of them is entered more than once.
    plan.used = plan.recorded;
    for (const auto* values : {&plan.starts, &plan.sets}) {
        for (const auto& value : *values) {
            plan.used.push_back(value.variable);
        }
    }
    for (const auto& column : plan.inputs.columns) {
        plan.used.push_back(column.variable);
    }
}
