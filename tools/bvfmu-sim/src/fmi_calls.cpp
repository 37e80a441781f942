/*
 * Makes the FMI 2.0 co-simulation calls on one instance and, with tracing on, writes a line to
 * standard error for each. A wrapper calls the FMU through the function table in FmiCalls, then
 * formats the arguments and result; a status goes back to the caller unchanged, so tracing does
 * not alter the course of a run. callInstantiate stores the component that the later calls pass
 * on, and callFreeInstance clears it, so the calls on an instance belong between these two.
 */
#include "fmi_calls.h"

#include <cstdio>

#include "text.h"

namespace {

// The switch has no default, so a compiler can warn when an enumerator is left out; "?" covers a
// value outside the enumeration.
const char* kindName(fmi2StatusKind kind)
{
    switch (kind) {
    case fmi2DoStepStatus: return "fmi2DoStepStatus";
    case fmi2PendingStatus: return "fmi2PendingStatus";
    case fmi2LastSuccessfulTime: return "fmi2LastSuccessfulTime";
    case fmi2Terminated: return "fmi2Terminated";
    }
    return "?";
}

// Any non-zero value counts as true, so 2 is shown as fmi2True.
const char* boolName(fmi2Boolean value) { return value != fmi2False ? "fmi2True" : "fmi2False"; }

// A trace shows texts long enough for a path or a GUID, never an unbounded
// one from the FMU.
std::string quoted(const char* text) { return text == nullptr ? "NULL" : "\"" + shown(text, 1000) + "\""; }

// These overloads let list() format an element by its type. In FMI's default types fmi2Boolean and
// fmi2Integer are both int, so booleans cannot have an overload of their own and go through
// booleans() instead. References are unsigned, which would be ambiguous between the real and
// integer overloads, hence references().
void put(std::string& out, fmi2Real value) { appendReal(out, value); }
void put(std::string& out, fmi2Integer value) { out += std::to_string(value); }
void put(std::string& out, fmi2String value) { out += quoted(value); }

// The integers 1 and 2 give "[1, 2]". With n of 0 the result is "[]" and values is not read, so it
// may be null.
template <typename T>
std::string list(const T* values, std::size_t n)
{
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out += ", ";
        }
        put(out, values[i]);
    }
    return out + "]";
}

// The values 1 and 0 give "[fmi2True, fmi2False]"; list() would print them as plain numbers.
std::string booleans(const fmi2Boolean* values, std::size_t n)
{
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        // The std::string is needed: without it this would try to add two character pointers,
        // which does not compile.
        out += (i > 0 ? ", " : "") + std::string(boolName(values[i]));
    }
    return out + "]";
}

std::string references(const fmi2ValueReference* vr, std::size_t n)
{
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        out += (i > 0 ? ", " : "") + std::to_string(vr[i]);
    }
    return out + "]";
}

void emit(FmiCalls& calls, const std::string& call, const std::string& result)
{
    // Takes the progress display away first so that the trace line does not run into it. A null
    // progress means there is nothing to wipe.
    if (calls.progress != nullptr) {
        clearProgress(*calls.progress);
    }
    std::fprintf(stderr, "[FMI] %s -> %s\n", call.c_str(), result.c_str());
}

// The call has already been made when this runs; it just reports and hands the status back. The
// arguments text is built by the caller even with tracing off, which is why the setters and
// callDoStep test trace themselves before formatting their arguments.
fmi2Status traced(FmiCalls& calls, fmi2Status status, const char* name, const std::string& arguments)
{
    if (calls.trace) {
        emit(calls, std::string(name) + "(" + arguments + ")", std::string("fmi2") + statusName(status));
    }
    return status;
}

// A getter's values are shown only when the call succeeded: on a failure
// the array holds whatever the FMU left there.
template <typename Format>
fmi2Status tracedGet(FmiCalls& calls, fmi2Status status, const char* name, const fmi2ValueReference* vr,
                     std::size_t n, Format&& values)
{
    if (calls.trace) {
        // A warning still delivers values, so they are shown as for fmi2OK. With another status
        // the line ends after the references. `values` is a callable so that the array is neither
        // read nor formatted unless it is shown.
        const bool ok = status == fmi2OK || status == fmi2Warning;
        traced(calls, status, name, "vr=" + references(vr, n) + (ok ? ", value=" + values() : std::string()));
    }
    return status;
}

} // namespace

// Uses no component, so it may be called before callInstantiate. A null version is traced as NULL.
const char* callGetVersion(FmiCalls& calls)
{
    const char* version = calls.fmi->getVersion();
    if (calls.trace) {
        emit(calls, "fmi2GetVersion()", quoted(version));
    }
    return version;
}

// Asks for a co-simulation instance without a visible window. The result is both stored in calls
// and returned; null means that instantiation failed, and the caller has to check for it before
// making calls on the instance. The callbacks are passed on but left out of the trace.
fmi2Component callInstantiate(FmiCalls& calls, const char* instanceName, const char* guid,
                              const char* resourceLocation, const fmi2CallbackFunctions* callbacks,
                              bool loggingOn)
{
    calls.component = calls.fmi->instantiate(instanceName, fmi2CoSimulation, guid, resourceLocation, callbacks,
                                             fmi2False, loggingOn ? fmi2True : fmi2False);
    if (calls.trace) {
        // Room for a 64-bit address in hexadecimal, which takes 19 characters with "0x" and the
        // terminator. A null pointer is written as NULL below because the text %p gives for it
        // differs between platforms.
        char address[32];
        std::snprintf(address, sizeof address, "%p", calls.component);
        emit(calls,
             "fmi2Instantiate(instanceName=" + quoted(instanceName) + ", fmuType=fmi2CoSimulation, fmuGUID=" +
                 quoted(guid) + ", fmuResourceLocation=" + quoted(resourceLocation) +
                 ", visible=fmi2False, loggingOn=" + boolName(loggingOn ? fmi2True : fmi2False) + ")",
             calls.component != nullptr ? address : "NULL");
    }
    return calls.component;
}

fmi2Status callSetDebugLogging(FmiCalls& calls, bool loggingOn, const std::vector<std::string>& categories)
{
    // The names point into the strings of `categories` and are not copies, so they serve for this
    // call only. An empty list is passed as zero names.
    std::vector<fmi2String> names;
    for (const auto& category : categories) {
        names.push_back(category.c_str());
    }
    const fmi2Boolean on = loggingOn ? fmi2True : fmi2False;
    return traced(calls, calls.fmi->setDebugLogging(calls.component, on, names.size(), names.data()),
                  "fmi2SetDebugLogging",
                  std::string("loggingOn=") + boolName(on) + ", categories=" + list(names.data(), names.size()));
}

// tolerance and stopTime are passed and traced even when their flag is false; the flag tells the
// FMU whether to use them.
fmi2Status callSetupExperiment(FmiCalls& calls, bool toleranceDefined, double tolerance, double startTime,
                               bool stopTimeDefined, double stopTime)
{
    const fmi2Boolean withTolerance = toleranceDefined ? fmi2True : fmi2False;
    const fmi2Boolean withStop = stopTimeDefined ? fmi2True : fmi2False;
    return traced(calls,
                  calls.fmi->setupExperiment(calls.component, withTolerance, tolerance, startTime, withStop,
                                             stopTime),
                  "fmi2SetupExperiment",
                  std::string("toleranceDefined=") + boolName(withTolerance) + ", tolerance=" +
                      formatReal(tolerance) + ", startTime=" + formatReal(startTime) +
                      ", stopTimeDefined=" + boolName(withStop) + ", stopTime=" + formatReal(stopTime));
}

// In FMI 2.0's order this comes after callSetupExperiment and before callExitInitializationMode,
// and stepping starts after the latter.
fmi2Status callEnterInitializationMode(FmiCalls& calls)
{
    return traced(calls, calls.fmi->enterInitializationMode(calls.component), "fmi2EnterInitializationMode", "");
}

fmi2Status callExitInitializationMode(FmiCalls& calls)
{
    return traced(calls, calls.fmi->exitInitializationMode(calls.component), "fmi2ExitInitializationMode", "");
}

// The FMU is called first in either case; with tracing off, the reference and value texts are
// never built. The other setters follow the same pattern.
fmi2Status callSetReal(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, const fmi2Real* value)
{
    const fmi2Status status = calls.fmi->setReal(calls.component, vr, n, value);
    return calls.trace ? traced(calls, status, "fmi2SetReal", "vr=" + references(vr, n) + ", value=" + list(value, n))
                       : status;
}

fmi2Status callSetInteger(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n,
                          const fmi2Integer* value)
{
    const fmi2Status status = calls.fmi->setInteger(calls.component, vr, n, value);
    return calls.trace
               ? traced(calls, status, "fmi2SetInteger", "vr=" + references(vr, n) + ", value=" + list(value, n))
               : status;
}

fmi2Status callSetBoolean(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n,
                          const fmi2Boolean* value)
{
    const fmi2Status status = calls.fmi->setBoolean(calls.component, vr, n, value);
    return calls.trace ? traced(calls, status, "fmi2SetBoolean",
                                "vr=" + references(vr, n) + ", value=" + booleans(value, n))
                       : status;
}

fmi2Status callSetString(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, const fmi2String* value)
{
    const fmi2Status status = calls.fmi->setString(calls.component, vr, n, value);
    return calls.trace
               ? traced(calls, status, "fmi2SetString", "vr=" + references(vr, n) + ", value=" + list(value, n))
               : status;
}

// The getter runs while the arguments of tracedGet are evaluated, and the closure runs inside
// tracedGet, so the values are formatted after the FMU has filled the array.
fmi2Status callGetReal(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2Real* value)
{
    return tracedGet(calls, calls.fmi->getReal(calls.component, vr, n, value), "fmi2GetReal", vr, n,
                     [&] { return list(static_cast<const fmi2Real*>(value), n); });
}

fmi2Status callGetInteger(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2Integer* value)
{
    return tracedGet(calls, calls.fmi->getInteger(calls.component, vr, n, value), "fmi2GetInteger", vr, n,
                     [&] { return list(static_cast<const fmi2Integer*>(value), n); });
}

fmi2Status callGetBoolean(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2Boolean* value)
{
    return tracedGet(calls, calls.fmi->getBoolean(calls.component, vr, n, value), "fmi2GetBoolean", vr, n,
                     [&] { return booleans(value, n); });
}

// The pointers stored in value refer to the FMU's own memory, which FMI 2.0 allows it to reuse at
// the next call. A caller that needs the texts for longer has to copy them.
fmi2Status callGetString(FmiCalls& calls, const fmi2ValueReference* vr, std::size_t n, fmi2String* value)
{
    return tracedGet(calls, calls.fmi->getString(calls.component, vr, n, value), "fmi2GetString", vr, n,
                     [&] { return list(static_cast<const fmi2String*>(value), n); });
}

// A point of 0.5 and a size of 0.1 ask the FMU to advance to 0.6. The fixed fmi2True promises that
// the run will not return to a state before the current point, so a caller that wants to repeat
// steps cannot use this as it is.
fmi2Status callDoStep(FmiCalls& calls, double currentCommunicationPoint, double communicationStepSize)
{
    const fmi2Status status =
        calls.fmi->doStep(calls.component, currentCommunicationPoint, communicationStepSize, fmi2True);
    return calls.trace ? traced(calls, status, "fmi2DoStep",
                                "currentCommunicationPoint=" + formatReal(currentCommunicationPoint) +
                                    ", communicationStepSize=" + formatReal(communicationStepSize) +
                                    ", noSetFMUStatePriorToCurrentPoint=fmi2True")
                       : status;
}

fmi2Status callGetBooleanStatus(FmiCalls& calls, fmi2StatusKind kind, fmi2Boolean* value)
{
    // The status is taken in a statement of its own because the trace text reads *value. Inside
    // one argument list the order of evaluation is unspecified, and the text could be built before
    // the FMU had written the value.
    const fmi2Status status = calls.fmi->getBooleanStatus(calls.component, kind, value);
    const bool ok = status == fmi2OK || status == fmi2Warning;
    return traced(calls, status, "fmi2GetBooleanStatus",
                  std::string("s=") + kindName(kind) +
                      (ok ? std::string(", value=") + boolName(*value) : std::string()));
}

fmi2Status callGetRealStatus(FmiCalls& calls, fmi2StatusKind kind, fmi2Real* value)
{
    // Separate for the same reason as in callGetBooleanStatus: *value may be read only after the
    // call, and only if it succeeded.
    const fmi2Status status = calls.fmi->getRealStatus(calls.component, kind, value);
    const bool ok = status == fmi2OK || status == fmi2Warning;
    return traced(calls, status, "fmi2GetRealStatus",
                  std::string("s=") + kindName(kind) + (ok ? ", value=" + formatReal(*value) : std::string()));
}

// Ends the simulation but keeps the component, which still has to be released with
// callFreeInstance.
fmi2Status callTerminate(FmiCalls& calls)
{
    return traced(calls, calls.fmi->terminate(calls.component), "fmi2Terminate", "");
}

void callFreeInstance(FmiCalls& calls)
{
    calls.fmi->freeInstance(calls.component);
    // The pointer is dangling once the FMU has freed the instance, so it is cleared before
    // anything else can pick it up from calls.
    calls.component = nullptr;
    if (calls.trace) {
        emit(calls, "fmi2FreeInstance()", "void");
    }
}
