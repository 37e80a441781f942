// A native FMU with a variable of every FMI 2.0 type, for the host's tests.
// level' = -rate from level's start (initial exact, so a host may set it);
// area and areaD integrate the inputs u and ud, held over each step; the
// discrete outputs follow the inputs of the step that ended: countTwice =
// 2*count, modeOut = mode, notFlag = !flag, echo = label + "!"; gainArea
// integrates the tunable parameter gain, held over each step. steps counts
// the steps and lastStep is the last one's size. endAt >= 0 makes the FMU
// end the simulation itself there (fmi2Discard, fmi2Terminated true);
// discardAt >= 0 makes the step that passes it return fmi2Discard alone;
// warnAt >= 0 makes the step that passes it complete with fmi2Warning and
// a message through the logger; stepDelay makes each step take that many
// seconds of wall time.
// Every setter refuses what FMI 2.0 does not let a host set in the phase it
// is called in.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fmi2Functions.h"

namespace {

// fmi2Instantiate compares this text byte for byte, so the model description packed with this
// library has to carry the same one.
const char* const fixtureGuid = "{00000000-0000-0000-0000-00000000F1C6}";

// The life cycle in order: fmi2Instantiate, fmi2EnterInitializationMode and
// fmi2ExitInitializationMode lead to Stepping, a step that hits endAt or discardAt leads to Ended,
// and fmi2Terminate closes it. The setters and fmi2DoStep decide by this value what they accept.
enum Phase { Instantiated, Initializing, Stepping, Ended, Terminated };

// Each enumerator is both the FMI value reference and the index into Types::reals, so the order is
// part of the interface: Level is 0, WarnAt is 15, and RealCount, 16, sizes the array and bounds
// the checks. Add new ones just before RealCount, or the references after them shift.
enum RealRef { Level, Rate, U, Area, Ud, AreaD, EndAt, DiscardAt, Guess, GuessSeen, LastStep, G, StepDelay,
               Gain, GainArea, WarnAt, RealCount };
// Value references and indexes for the integers, numbered from 0 apart from the reals.
// IntegerCount is 5, the literal size of Types::integers; the two must grow together.
enum IntegerRef { Count, CountTwice, Steps, Mode, ModeOut, IntegerCount };

// The whole state of one instance, handed to the host as fmi2Component. It stays plain data
// because it is made by the host's allocateMemory and no constructor ever runs on it.
struct Types {
    const fmi2CallbackFunctions* callbacks;
    char name[64];
    Phase phase;
    // Where the last completed step ended, or the start time before the first one; fmi2DoStep
    // requires the next step to begin here.
    double time;
    double reals[RealCount];
    int integers[5];
    // Index 0 is the input, index 1 its negation as written by updateOutputs.
    int booleans[2];
    char label[256];
    // Two bytes more than label: at most 255 characters, the added "!" and the terminator take
    // 257.
    char echo[258];
    // Set when a step reaches endAt and not for discardAt, which is how a host tells the two kinds
    // of fmi2Discard apart.
    bool terminated;
};


// Logs through the host's callback and returns fmi2Error, so that callers can return its result
// directly. A message may hold one %d for the reference; those without it pass 0, and the surplus
// argument is ignored.
fmi2Status refuse(Types* t, const char* message, unsigned reference)
{
    t->callbacks->logger(t->callbacks->componentEnvironment, t->name, fmi2Error, "logError", message,
                         static_cast<int>(reference));
    return fmi2Error;
}

bool beforeInitialization(const Types* t) { return t->phase == Instantiated; }
bool inputPhase(const Types* t) { return t->phase == Initializing || t->phase == Stepping; }

// The FMI 2.0 rules for this model's variables: parameters and initial
// exact before or during initialization, approx before only, inputs from
// initialization on.
bool realSettable(const Types* t, fmi2ValueReference vr)
{
    switch (vr) {
    case Level:
    case Rate:
    case EndAt:
    case DiscardAt:
    case WarnAt:
    case StepDelay: return beforeInitialization(t) || t->phase == Initializing;
    case Guess: return beforeInitialization(t);
    case U:
    case Ud: return inputPhase(t);
    case Gain: return beforeInitialization(t) || inputPhase(t); // tunable
    // Computed values such as Area, GuessSeen and LastStep, and also G, are refused in every
    // phase.
    default: return false;
    }
}

// Derives the outputs from the inputs stored at this moment. It runs when initialization ends and
// after each advance, so an input set between steps shows in its output only once the next step is
// done: count set to 3 leaves countTwice alone until then, and then gives 6.
void updateOutputs(Types* t)
{
    t->integers[CountTwice] = 2 * t->integers[Count];
    t->integers[ModeOut] = t->integers[Mode];
    t->booleans[1] = t->booleans[0] ? fmi2False : fmi2True;
    t->reals[GuessSeen] = t->reals[Guess];
    std::snprintf(t->echo, sizeof t->echo, "%s!", t->label);
}

// One explicit Euler step with rate, inputs and gain held constant over h: from level 1 and rate
// 0.5, a step of 0.1 gives 0.95. Time is summed step by step, so it may differ from the host's
// clock by rounding, which fmi2DoStep tolerates.
void advance(Types* t, double h)
{
    t->reals[Level] -= t->reals[Rate] * h;
    t->reals[Area] += t->reals[U] * h;
    t->reals[AreaD] += t->reals[Ud] * h;
    t->reals[GainArea] += t->reals[Gain] * h;
    t->reals[LastStep] = h;
    t->integers[Steps] += 1;
    t->time += h;
    updateOutputs(t);
}

} // namespace

extern "C" {

FMI2_Export const char* fmi2GetVersion(void) { return "2.0"; }
FMI2_Export const char* fmi2GetTypesPlatform(void) { return fmi2TypesPlatform; }

FMI2_Export fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type type, fmi2String guid, fmi2String,
                                          const fmi2CallbackFunctions* callbacks, fmi2Boolean, fmi2Boolean)
{
    if (type != fmi2CoSimulation || guid == nullptr || std::strcmp(guid, fixtureGuid) != 0) {
        return nullptr;
    }
    // FMI requires allocateMemory to return zeroed memory, as calloc does. The code relies on it:
    // the inputs, Guess, StepDelay, the counters and terminated start at zero, and the last byte
    // of name stays 0 to end a name that strncpy cuts.
    auto* t = static_cast<Types*>(callbacks->allocateMemory(1, sizeof(Types)));
    t->callbacks = callbacks;
    std::strncpy(t->name, instanceName, sizeof t->name - 1);
    t->phase = Instantiated;
    t->reals[Level] = 1.0;
    t->reals[Rate] = 0.5;
    // Negative means switched off, since fmi2DoStep looks at these three limits only from 0 up.
    t->reals[EndAt] = -1.0;
    t->reals[DiscardAt] = -1.0;
    t->reals[WarnAt] = -1.0;
    t->reals[G] = 9.81;
    t->reals[Gain] = 1.0;
    t->integers[Mode] = 1;
    std::strcpy(t->label, "a");
    return t;
}

FMI2_Export void fmi2FreeInstance(fmi2Component c)
{
    auto* t = static_cast<Types*>(c);
    t->callbacks->freeMemory(t);
}

FMI2_Export fmi2Status fmi2SetDebugLogging(fmi2Component, fmi2Boolean, size_t, const fmi2String[])
{
    return fmi2OK;
}

// Only the start time is used; tolerance and stop time are ignored. The first fmi2DoStep has to
// begin at this start.
FMI2_Export fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real start, fmi2Boolean,
                                           fmi2Real)
{
    auto* t = static_cast<Types*>(c);
    t->time = start;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2EnterInitializationMode(fmi2Component c)
{
    static_cast<Types*>(c)->phase = Initializing;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    auto* t = static_cast<Types*>(c);
    t->phase = Stepping;
    // Makes the outputs readable before the first step; with no input set, modeOut is 1 and echo
    // is "a!".
    updateOutputs(t);
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        // The range test comes first because the reference indexes the array. Entries are stored
        // in order, so those before a refused one keep their new values.
        if (vr[i] >= RealCount || !realSettable(t, vr[i])) {
            return refuse(t, "fmi2SetReal of value reference %d refused now", vr[i]);
        }
        t->reals[vr[i]] = value[i];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      const fmi2Integer value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        // Count and Mode are the two integer inputs; the other references are computed here and
        // refused in every phase.
        if ((vr[i] != Count && vr[i] != Mode) || !inputPhase(t)) {
            return refuse(t, "fmi2SetInteger of value reference %d refused now", vr[i]);
        }
        t->integers[vr[i]] = value[i];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      const fmi2Boolean value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] != 0 || !inputPhase(t)) {
            return refuse(t, "fmi2SetBoolean of value reference %d refused now", vr[i]);
        }
        t->booleans[0] = value[i];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                     const fmi2String value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] != 0 || !inputPhase(t) || value[i] == nullptr) {
            return refuse(t, "fmi2SetString of value reference %d refused now", vr[i]);
        }
        // Copies the text, since the host's pointer need not outlive the call, and cuts it to 255
        // characters.
        std::snprintf(t->label, sizeof t->label, "%s", value[i]);
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] >= RealCount) {
            return refuse(t, "fmi2GetReal of unknown value reference %d", vr[i]);
        }
        value[i] = t->reals[vr[i]];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      fmi2Integer value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] >= IntegerCount) {
            return refuse(t, "fmi2GetInteger of unknown value reference %d", vr[i]);
        }
        value[i] = t->integers[vr[i]];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      fmi2Boolean value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] > 1) {
            return refuse(t, "fmi2GetBoolean of unknown value reference %d", vr[i]);
        }
        value[i] = t->booleans[vr[i]];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2String value[])
{
    auto* t = static_cast<Types*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] > 1) {
            return refuse(t, "fmi2GetString of unknown value reference %d", vr[i]);
        }
        // Hands out pointers into the instance; echo is rewritten by the next step, so a host has
        // to copy the text before it steps on.
        value[i] = vr[i] == 0 ? t->label : t->echo;
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2DoStep(fmi2Component c, fmi2Real now, fmi2Real h, fmi2Boolean)
{
    auto* t = static_cast<Types*>(c);
    if (t->reals[StepDelay] > 0.0) {
        const double delay = t->reals[StepDelay];
        // Splits the delay into whole seconds and nanoseconds below 1e9, as nanosleep demands:
        // 1.25 becomes 1 s and 250000000 ns.
        timespec pause{static_cast<time_t>(delay), static_cast<long>(std::fmod(delay, 1.0) * 1e9)};
        nanosleep(&pause, nullptr);
    }
    // The allowed gap grows with time, from 1e-14 up to |now| = 1 to 1e-11 at 1000, to absorb
    // summed rounding. Writing !(h > 0.0) refuses a NaN step as well as zero and negative ones.
    if (t->phase != Stepping || std::fabs(now - t->time) > 1e-14 * std::fmax(1.0, std::fabs(now)) || !(h > 0.0)) {
        return refuse(t, "fmi2DoStep out of order or not from where the last step ended", 0);
    }
    const double endAt = t->reals[EndAt];
    // A step that ends exactly at endAt completes as usual; only one that would pass it is
    // shortened. With endAt 1, a step of 0.2 from 0.9 advances by about 0.1, and later steps are
    // refused because the phase is Ended.
    if (endAt >= 0.0 && now + h > endAt) {
        advance(t, endAt - now);
        t->terminated = true;
        t->phase = Ended;
        return fmi2Discard;
    }
    const double discardAt = t->reals[DiscardAt];
    // Nothing is advanced here, so values and time stay those of the last completed step.
    if (discardAt >= 0.0 && now + h > discardAt) {
        t->phase = Ended;
        return fmi2Discard;
    }
    advance(t, h);
    const double warnAt = t->reals[WarnAt];
    // The interval includes its start but not its end, so adjoining steps do not both warn: with
    // steps of 0.25 and warnAt 0.5, the step from 0.5 warns and the one ending there does not. The
    // step has already been taken, so its results hold.
    if (warnAt >= 0.0 && now <= warnAt && warnAt < now + h) {
        t->callbacks->logger(t->callbacks->componentEnvironment, t->name, fmi2Warning, "logStatusWarning",
                             "step from t=%g to t=%g passes warnAt=%g", now, now + h, warnAt);
        return fmi2Warning;
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value)
{
    auto* t = static_cast<Types*>(c);
    if (kind != fmi2Terminated) {
        return fmi2Discard;
    }
    *value = t->terminated ? fmi2True : fmi2False;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value)
{
    auto* t = static_cast<Types*>(c);
    // After endAt this yields endAt itself, after discardAt the end of the step before the
    // discarded one.
    if (kind != fmi2LastSuccessfulTime) {
        return fmi2Discard;
    }
    *value = t->time;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2Terminate(fmi2Component c)
{
    auto* t = static_cast<Types*>(c);
    // Ended is accepted too, so a host can still close the run after fmi2Discard; a second call is
    // refused.
    if (t->phase != Stepping && t->phase != Ended) {
        return refuse(t, "fmi2Terminate out of order", 0);
    }
    t->phase = Terminated;
    return fmi2OK;
}


// The rest of the co-simulation interface, which hosts such as FMPy load
// whole; this FMU offers none of it.
FMI2_Export fmi2Status fmi2Reset(fmi2Component) { return fmi2Error; }
FMI2_Export fmi2Status fmi2GetFMUstate(fmi2Component, fmi2FMUstate*) { return fmi2Error; }
FMI2_Export fmi2Status fmi2SetFMUstate(fmi2Component, fmi2FMUstate) { return fmi2Error; }
FMI2_Export fmi2Status fmi2FreeFMUstate(fmi2Component, fmi2FMUstate*) { return fmi2Error; }
FMI2_Export fmi2Status fmi2SerializedFMUstateSize(fmi2Component, fmi2FMUstate, size_t*) { return fmi2Error; }
FMI2_Export fmi2Status fmi2SerializeFMUstate(fmi2Component, fmi2FMUstate, fmi2Byte[], size_t) { return fmi2Error; }
FMI2_Export fmi2Status fmi2DeSerializeFMUstate(fmi2Component, const fmi2Byte[], size_t, fmi2FMUstate*)
{
    return fmi2Error;
}
FMI2_Export fmi2Status fmi2GetDirectionalDerivative(fmi2Component, const fmi2ValueReference[], size_t,
                                                    const fmi2ValueReference[], size_t, const fmi2Real[], fmi2Real[])
{
    return fmi2Error;
}
FMI2_Export fmi2Status fmi2SetRealInputDerivatives(fmi2Component, const fmi2ValueReference[], size_t,
                                                   const fmi2Integer[], const fmi2Real[])
{
    return fmi2Error;
}
FMI2_Export fmi2Status fmi2GetRealOutputDerivatives(fmi2Component, const fmi2ValueReference[], size_t,
                                                    const fmi2Integer[], fmi2Real[])
{
    return fmi2Error;
}
FMI2_Export fmi2Status fmi2CancelStep(fmi2Component) { return fmi2Error; }
// The status queries answer fmi2Discard, not fmi2Error: the status is unavailable, but the
// instance has not failed.
FMI2_Export fmi2Status fmi2GetStatus(fmi2Component, const fmi2StatusKind, fmi2Status*) { return fmi2Discard; }
FMI2_Export fmi2Status fmi2GetIntegerStatus(fmi2Component, const fmi2StatusKind, fmi2Integer*) { return fmi2Discard; }
FMI2_Export fmi2Status fmi2GetStringStatus(fmi2Component, const fmi2StatusKind, fmi2String*) { return fmi2Discard; }

} // extern "C"
