/*
 * Carries values and messages between a run and the FMU instance. setValues groups typed values by
 * batchOf, makes one setter call per group and passes a bad status to check, which ends the run
 * through fail. logMessage may be called by the FMU during any of these calls; it prints to
 * standard error and leaves what it noticed in LogState. endedByFmu is for a discarded step and
 * tells an end chosen by the FMU from other causes.
 */
#include "run_instance.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "failure.h"
#include "text.h"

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
        // vsnprintf uses up the argument list it is given, so the length is measured on a copy and
        // `arguments` stays fresh for the formatting.
        va_list measuring;
        va_copy(measuring, arguments);
        const int length = std::vsnprintf(nullptr, 0, message, measuring);
        va_end(measuring);
        // A format error gives a negative length; like an empty message it leaves the text empty,
        // and the line is still printed with its status and category.
        if (length > 0) {
            // vsnprintf also writes a terminating zero, which needs room and is cut off again
            // afterwards: "%s" with "abc" measures 3, the text grows to 4 and ends at 3.
            text.resize(static_cast<std::size_t>(length) + 1);
            std::vsnprintf(text.data(), text.size(), message, arguments);
            text.resize(static_cast<std::size_t>(length));
        }
        va_end(arguments);
    }
    if (state != nullptr) {
        // Remembered as a flag because the text itself is only printed, not kept.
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

// Warnings go on; anything worse ends the run, naming the call. The FMU's own
// messages, printed by the logger, say why.
void check(Instance& instance, fmi2Status status, const std::string& call)
{
    if (status == fmi2OK || status == fmi2Warning) {
        return;
    }
    // Must be set before fail leaves this method: Instance's destructor reads it to decide whether
    // the FMU may still be called to free the component.
    if (status == fmi2Fatal) {
        instance.fatal = true;
    }
    fail(ExitFmuFailed, call + " returned fmi2" + statusName(status));
}

const char* const setterNames[BatchCount] = {"fmi2SetReal", "fmi2SetInteger", "fmi2SetBoolean", "fmi2SetString"};
const char* const getterNames[BatchCount] = {"fmi2GetReal", "fmi2GetInteger", "fmi2GetBoolean", "fmi2GetString"};

std::string formatValue(const TypedValue& value)
{
    switch (value.variable->type) {
    case VariableType::Real: return formatReal(value.real);
    case VariableType::Boolean: return value.integer != fmi2False ? "true" : "false";
    case VariableType::String: return "\"" + shown(value.text) + "\"";
    default: return std::to_string(value.integer);
    }
}

Batch batchOf(VariableType type)
{
    switch (type) {
    case VariableType::Real: return RealBatch;
    case VariableType::Boolean: return BooleanBatch;
    case VariableType::String: return StringBatch;
    // Enumerations fall in here with Integers, as FMI passes both through the same functions.
    default: return IntegerBatch;
    }
}

// Value references and values of one FMI type, for one call of its setter.
struct ValueBatch {
    // setValues fills all the value lists for each entry, whatever its type, so that one index
    // fits them all; the setter then reads just the list of its own type.
    std::vector<fmi2ValueReference> references;
    std::vector<fmi2Real> reals;
    std::vector<fmi2Integer> integers;
    std::vector<fmi2String> texts;
};


// Sets the values, one setter call per type, in the order Real, Integer
// (with Enumeration), Boolean, String.
void setValues(Instance& instance, const std::vector<TypedValue>& values, const char* what, double time)
{
    ValueBatch batches[BatchCount];
    for (const auto& value : values) {
        const Batch batch = batchOf(value.variable->type);
        auto& into = batches[batch];
        into.references.push_back(value.variable->valueReference);
        into.reals.push_back(value.real);
        into.integers.push_back(value.integer);
        // The pointer refers to the text inside `values`, so that vector must stay unchanged until
        // the setter has returned.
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
        // fmi2Boolean is an int in FMI 2.0, so Booleans can be passed from the integer list.
        case BooleanBatch: status = callSetBoolean(calls, vr, n, b.integers.data()); break;
        default: status = callSetString(calls, vr, n, b.texts.data()); break;
        }
        if (status == fmi2OK || status == fmi2Warning) {
            continue;
        }
        // The status does not say which value was refused, so the message names the values of the
        // whole batch, each with what it was set to.
        NamedList names;
        for (const auto& value : values) {
            if (batchOf(value.variable->type) == batch) {
                addNamed(names, [&] { return shown(value.variable->name) + "=" + formatValue(value); });
            }
        }
        // NaN, the default of `time`, stands for a call outside the stepping and leaves the time
        // out of the message.
        check(instance, status,
              std::string(setterNames[batch]) + " of " + namedText(names) + " (" + what +
                  (std::isnan(time) ? std::string() : " at t=" + formatReal(time)) + ")");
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
    // Without a clear yes from the FMU the discard is not taken as its own end, and the caller
    // gets nullopt.
    if ((status != fmi2OK && status != fmi2Warning) || terminated == fmi2False) {
        return std::nullopt;
    }
    // The step's start is the answer when the FMU cannot name a finite last successful time.
    double reached = from;
    fmi2Real last = 0.0;
    if (fmi.getRealStatus != nullptr) {
        const fmi2Status timeStatus = callGetRealStatus(instance.calls, fmi2LastSuccessfulTime, &last);
        if ((timeStatus == fmi2OK || timeStatus == fmi2Warning) && std::isfinite(last)) {
            // The FMU's time is kept within the step: from 2.0 to 2.1, a reported 2.05 stands,
            // while 5.0 becomes 2.1. `from` must not be greater than `to`.
            reached = std::clamp(last, from, to);
        }
    }
    return reached;
}

