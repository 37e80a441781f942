// A native FMU for the host's tests: y' = k*u, integrated exactly over each
// step with u held. It insists on the call order of a co-simulation run and
// on contiguous communication points, so a host that skips a call, sets a
// parameter late or lets time drift gets fmi2Error. failAt >= 0 makes the
// step that reaches it fail. It also refuses to instantiate unless a Java
// VM exists in the process, as the real FMUs do.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>

#include "fmi2Functions.h"

namespace {

// Compared with strcmp in fmi2Instantiate, so braces and letter case have to match exactly.
const char* const fixtureGuid = "{00000000-0000-0000-0000-00000000F1C5}";

// Moves forward one state at a time, each by a single call, and no call moves it back. A refused
// call leaves it where it was.
enum Phase { Instantiated, ExperimentSet, Initializing, Stepping, Terminated };

struct Fixture {
    // Kept as a pointer, not copied: the caller's struct has to stay valid until fmi2FreeInstance
    // has returned.
    const fmi2CallbackFunctions* callbacks;
    char name[64];
    Phase phase;
    bool loggingOn;
    double time;
    // All doubles, steps included although it is a count, because slot() hands out a double* for
    // each and fmi2GetReal reads through it.
    double y, u, k, failAt, steps;
    // Value reference 5, reached only through the Integer calls; it plays no part in the step.
    int n;
};

using GetCreatedVms = int(void**, int, int*);

// Looks the JNI function up at run time, so the library needs no link against a JVM. A process
// where the symbol is not visible globally counts as having no VM.
int javaVmCount()
{
    auto* query = reinterpret_cast<GetCreatedVms*>(dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
    if (query == nullptr) {
        return 0;
    }
    void* vm = nullptr;
    int count = 0;
    return query(&vm, 1, &count) == 0 ? count : 0;
}

// The message is the format string and value its only argument, so a message may hold at most one
// conversion, and that one for a double. Value references are converted by the parameter: 7
// arrives as 7.0 and %g prints 7.
fmi2Status refuse(Fixture* f, const char* message, double value = 0.0)
{
    f->callbacks->logger(f->callbacks->componentEnvironment, f->name, fmi2Error, "logError", message, value);
    return fmi2Error;
}

// Null for anything that is not a Real variable, including 5, the integer.
double* slot(Fixture* f, fmi2ValueReference vr)
{
    switch (vr) {
    case 0: return &f->y;
    case 1: return &f->u;
    case 2: return &f->k;
    case 3: return &f->failAt;
    case 4: return &f->steps;
    default: return nullptr;
    }
}

} // namespace

extern "C" {

FMI2_Export const char* fmi2GetVersion(void) { return "2.0"; }
FMI2_Export const char* fmi2GetTypesPlatform(void) { return fmi2TypesPlatform; }

FMI2_Export fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type type, fmi2String guid,
                                          fmi2String resources, const fmi2CallbackFunctions* callbacks,
                                          fmi2Boolean, fmi2Boolean loggingOn)
{
    void* environment = callbacks->componentEnvironment;
    // The null test has to come before strcmp. Refusals here log through callbacks directly, since
    // refuse() needs an instance and none is allocated yet.
    if (type != fmi2CoSimulation || guid == nullptr || std::strcmp(guid, fixtureGuid) != 0) {
        callbacks->logger(environment, instanceName, fmi2Error, "error", "wrong type or GUID %s",
                          guid != nullptr ? guid : "(null)");
        return nullptr;
    }
    if (javaVmCount() < 1) {
        callbacks->logger(environment, instanceName, fmi2Error, "error", "no Java VM in the process");
        return nullptr;
    }
    auto* f = static_cast<Fixture*>(callbacks->allocateMemory(1, sizeof(Fixture)));
    f->callbacks = callbacks;
    // Copies at most 63 characters; the terminating zero of a longer name comes from
    // allocateMemory, which FMI requires to return zeroed memory.
    std::strncpy(f->name, instanceName, sizeof f->name - 1);
    f->phase = Instantiated;
    f->loggingOn = loggingOn != 0;
    f->u = f->k = f->y = f->steps = 0.0;
    // Negative means no step is made to fail; 0 would already be a limit.
    f->failAt = -1.0;
    f->n = 3;
    if (f->loggingOn) {
        // The text arrives as data, percent signs and all.
        callbacks->logger(environment, f->name, fmi2OK, "logFmiCall", "fmi2Instantiate: %s",
                          "resources 100% at");
        callbacks->logger(environment, f->name, fmi2OK, "logFmiCall", "%s", resources);
    }
    return f;
}

FMI2_Export void fmi2FreeInstance(fmi2Component c)
{
    auto* f = static_cast<Fixture*>(c);
    f->callbacks->freeMemory(f);
}

FMI2_Export fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean on, size_t n, const fmi2String names[])
{
    auto* f = static_cast<Fixture*>(c);
    for (size_t i = 0; i < n; ++i) {
        f->callbacks->logger(f->callbacks->componentEnvironment, f->name, fmi2OK, "logAll",
                             "category %s %s", names[i], on ? "on" : "off");
    }
    return fmi2OK;
}

// The start time becomes the point the first fmi2DoStep must begin at. Tolerance and stop time are
// ignored, so no step is refused for passing the stop time.
FMI2_Export fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real start,
                                           fmi2Boolean, fmi2Real)
{
    auto* f = static_cast<Fixture*>(c);
    if (f->phase != Instantiated) {
        return refuse(f, "fmi2SetupExperiment out of order");
    }
    f->time = start;
    f->phase = ExperimentSet;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2EnterInitializationMode(fmi2Component c)
{
    auto* f = static_cast<Fixture*>(c);
    if (f->phase != ExperimentSet) {
        return refuse(f, "fmi2EnterInitializationMode out of order");
    }
    f->phase = Initializing;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    auto* f = static_cast<Fixture*>(c);
    if (f->phase != Initializing) {
        return refuse(f, "fmi2ExitInitializationMode out of order");
    }
    f->phase = Stepping;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                   const fmi2Real value[])
{
    auto* f = static_cast<Fixture*>(c);
    for (size_t i = 0; i < n; ++i) {
        const bool input = vr[i] == 1;
        const bool parameter = vr[i] == 2 || vr[i] == 3;
        const bool beforeStepping = f->phase == ExperimentSet || f->phase == Initializing;
        // u may be set while initializing or stepping, k and failAt only before stepping. Outputs
        // 0 and 4 and unknown references fail both halves, so slot() below never returns null.
        // Elements ahead of a refused one stay written: {2, 0} sets k, then fails.
        if (!(input && (f->phase == Initializing || f->phase == Stepping)) && !(parameter && beforeStepping)) {
            return refuse(f, "fmi2SetReal of value reference %g refused now", vr[i]);
        }
        *slot(f, vr[i]) = value[i];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      const fmi2Integer value[])
{
    auto* f = static_cast<Fixture*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] != 5 || !(f->phase == ExperimentSet || f->phase == Initializing)) {
            return refuse(f, "fmi2SetInteger of value reference %g refused now", vr[i]);
        }
        f->n = value[i];
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                                      fmi2Integer value[])
{
    auto* f = static_cast<Fixture*>(c);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] != 5) {
            return refuse(f, "fmi2GetInteger of unknown value reference %g", vr[i]);
        }
        value[i] = f->n;
    }
    return fmi2OK;
}

// Allowed in every phase, so results can still be read after fmi2Terminate.
FMI2_Export fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    auto* f = static_cast<Fixture*>(c);
    for (size_t i = 0; i < n; ++i) {
        double* where = slot(f, vr[i]);
        if (where == nullptr) {
            return refuse(f, "fmi2GetReal of unknown value reference %g", vr[i]);
        }
        value[i] = *where;
    }
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean)
{
    auto* f = static_cast<Fixture*>(c);
    if (f->phase != Stepping) {
        return refuse(f, "fmi2DoStep out of order");
    }
    // The slack is absolute up to |t| = 1 and relative beyond: 1e-14 at t = 0.3, 1e-12 at t = 100.
    // Writing !(h > 0.0) also refuses a NaN step size.
    if (std::fabs(t - f->time) > 1e-14 * std::fmax(1.0, std::fabs(t)) || !(h > 0.0)) {
        return refuse(f, "fmi2DoStep from a point that is not where the last step ended: %.17g", t);
    }
    // Reaching the limit exactly counts: with failAt = 1, a step of 0.25 from 0.5 passes and the
    // next one fails. It is tested before any update, so y, steps and time keep their last good
    // values.
    if (f->failAt >= 0.0 && t + h >= f->failAt) {
        return refuse(f, "step reaches failAt=%g", f->failAt);
    }
    // With k = 2, u = 3 and h = 0.5, y grows by 3.
    f->y += f->k * f->u * h;
    f->steps += 1.0;
    // Taken from the caller's t, not the stored time, so a difference tolerated above is not
    // carried into the next comparison.
    f->time = t + h;
    return fmi2OK;
}

FMI2_Export fmi2Status fmi2Terminate(fmi2Component c)
{
    auto* f = static_cast<Fixture*>(c);
    if (f->phase != Stepping) {
        return refuse(f, "fmi2Terminate out of order");
    }
    // From here on steps and sets are refused; the get calls still answer.
    f->phase = Terminated;
    return fmi2OK;
}

} // extern "C"
