/*
 * Holds a table of calls into the FMI library, with the small functions that make them. A test
 * takes a case, brings an instance to the case's start with reachStart, runs the case's script to
 * set what the simulated Java side will answer, and then makes the call on a Target. The order
 * matters: a script set earlier would already change the calls that bring the instance to its
 * start. The call functions drop the status and the values they get, so a case says what to do and
 * leaves the checking to the test.
 */
#ifndef BVFMU_TESTS_EXPORTED_CALLS_H
#define BVFMU_TESTS_EXPORTED_CALLS_H

// The exported calls that reach Java, each with the instance state it starts
// from and the Java side's answers of its success and failure paths: one
// table for the tests that check what every such call does in the VM.

#include "fmi2Functions.h"
#include "run_fixture.h"
#include "sim_script.h"

namespace exportedCalls {

// Where an instance stands before the call under test.
enum class Start { none, instantiated, initializing, initialized };

// Carries the instance between reachStart and the call. The RunHost comes along because two calls
// need more than the handle: instantiate makes its instance through it, and freeInstance tells it
// that the handle is gone.
struct Target {
    RunHost& run;
    fmi2Component c = nullptr; // the instance the call works on; the one it makes for fmi2Instantiate
};

// script and call are plain function pointers. The lambdas in the table convert to them only
// because they capture nothing, so a new case has to put its values in the lambda itself.
struct CallCase {
    const char* what;
    void (*script)(); // the Java side's answers for the call, set after the instance reached its start
    Start start;
    void (*call)(Target&);
};

// Goes straight to the FmuHost with the default arguments and keeps whatever comes back, so after
// a refused instantiation t.c is null.
inline void instantiate(Target& t) { t.c = t.run.host.instantiate(); }
// The first fmi2False says that no tolerance is given, so the 0.0 after it carries no meaning. The
// run starts at 0.0, and the fmi2True makes 10.0 a defined stop time.
inline void setupExperiment(Target& t) { fmi2SetupExperiment(t.c, fmi2False, 0.0, 0.0, fmi2True, 10.0); }
inline void exitInit(Target& t) { fmi2ExitInitializationMode(t.c); }
inline void setOneReal(Target& t) {
    const fmi2ValueReference vr[] = {4};
    const fmi2Real v[] = {2.5};
    fmi2SetReal(t.c, vr, 1, v);
}
// A count of 0 means there is nothing to read from either array, so both may be null.
inline void setNoReal(Target& t) { fmi2SetReal(t.c, nullptr, 0, nullptr); }
inline void getReals(Target& t) {
    const fmi2ValueReference vr[] = {0, 1, 2};
    fmi2Real v[3] = {};
    fmi2GetReal(t.c, vr, 3, v);
}
inline void getOneInteger(Target& t) {
    const fmi2ValueReference vr[] = {0};
    fmi2Integer v[1] = {};
    fmi2GetInteger(t.c, vr, 1, v);
}
// The step goes from 0.0 to 0.1, which fits an instance that has just finished initialization and
// has not stepped yet.
inline void doStep(Target& t) { fmi2DoStep(t.c, 0.0, 0.1, fmi2True); }
inline void terminate(Target& t) { fmi2Terminate(t.c); }
// Clears t.c last, as run.forget still needs the handle's value. After the call the Target holds
// no instance, so a test cannot use the freed one through it.
inline void freeInstance(Target& t) {
    fmi2FreeInstance(t.c);
    t.run.forget(t.c);
    t.c = nullptr;
}

// Changes nothing, so the answers stay as they were when the instance reached its start. It gives
// the plain cases a script to call, and a test need not check for null.
inline void asScripted() {}

// clang-format off
inline const CallCase callCases[] = {
    {"fmi2Instantiate", asScripted, Start::none, instantiate},
    {"fmi2Instantiate, create answers null", [] { simScript::setCreateReturnsNull(true); }, Start::none, instantiate},
    {"fmi2Instantiate, create throws", [] { simScript::throwFrom("create", "x"); }, Start::none, instantiate},
    {"fmi2Instantiate, doInitConnection false", [] { simScript::setAnswer("doInitConnection", false); }, Start::none, instantiate},
    {"fmi2Instantiate, doInitConnection throws", [] { simScript::throwFrom("doInitConnection", "x"); }, Start::none, instantiate},
    {"fmi2Instantiate, doInstantiate false", [] { simScript::setAnswer("doInstantiate", false); }, Start::none, instantiate},
    {"fmi2Instantiate, doInstantiate throws", [] { simScript::throwFrom("doInstantiate", "x"); }, Start::none, instantiate},
    {"fmi2Instantiate, getLasterror throws", [] {
         // Two answers together: doInstantiate reports failure, and asking for the reason of that
         // failure throws as well.
         simScript::setAnswer("doInstantiate", false);
         simScript::throwFrom("getLasterror", "x");
     }, Start::none, instantiate},
    {"fmi2Instantiate, getLasterror null", [] {
         // std::nullopt stands for a null String from Java, which is not the same as an empty
         // error text.
         simScript::setAnswer("doInstantiate", false);
         simScript::setLastError(std::nullopt);
     }, Start::none, instantiate},
    {"fmi2Instantiate, getProp throws", [] { simScript::throwFrom("getProp", "x"); }, Start::none, instantiate},
    {"fmi2Instantiate, getProp null", [] { simScript::setProp("number_of_reals", std::nullopt); }, Start::none, instantiate},

    {"fmi2SetupExperiment", asScripted, Start::instantiated, setupExperiment},
    {"fmi2SetupExperiment, false", [] { simScript::setAnswer("doSetupExperiment", false); }, Start::instantiated, setupExperiment},
    {"fmi2SetupExperiment, throws", [] { simScript::throwFrom("doSetupExperiment", "x"); }, Start::instantiated, setupExperiment},

    {"fmi2ExitInitializationMode", asScripted, Start::initializing, exitInit},
    {"fmi2ExitInitializationMode, false", [] { simScript::setAnswer("doInitializeModel", false); }, Start::initializing, exitInit},
    {"fmi2ExitInitializationMode, throws", [] { simScript::throwFrom("doInitializeModel", "x"); }, Start::initializing, exitInit},
    {"fmi2ExitInitializationMode, getData throws", [] { simScript::throwFrom("getData", "x"); }, Start::initializing, exitInit},
    {"fmi2ExitInitializationMode, getData null", [] { simScript::setData(std::nullopt); }, Start::initializing, exitInit},
    {"fmi2ExitInitializationMode, getData too long", [] { simScript::setData(std::vector<double>(50, 1.0)); }, Start::initializing, exitInit},

    {"fmi2SetReal", asScripted, Start::initializing, setOneReal},
    {"fmi2SetReal, no values", asScripted, Start::initializing, setNoReal},
    {"fmi2SetReal, setReal throws", [] { simScript::throwFrom("setReal", "x"); }, Start::initializing, setOneReal},
    {"fmi2SetReal, getProp throws", [] { simScript::throwFrom("getProp", "x"); }, Start::initializing, setOneReal},

    {"fmi2GetReal, refreshing", asScripted, Start::initializing, getReals},
    {"fmi2GetReal, getData throws", [] { simScript::throwFrom("getData", "x"); }, Start::initializing, getReals},
    {"fmi2GetReal, after initialization", asScripted, Start::initialized, getReals},
    {"fmi2GetInteger, refreshing", asScripted, Start::initializing, getOneInteger},

    {"fmi2DoStep", asScripted, Start::initialized, doStep},
    {"fmi2DoStep, false", [] { simScript::setAnswer("doStepModel", false); }, Start::initialized, doStep},
    {"fmi2DoStep, throws", [] { simScript::throwFrom("doStepModel", "x"); }, Start::initialized, doStep},
    {"fmi2DoStep, getData throws", [] { simScript::throwFrom("getData", "x"); }, Start::initialized, doStep},
    {"fmi2DoStep, getData null", [] { simScript::setData(std::nullopt); }, Start::initialized, doStep},
    {"fmi2DoStep, getProp throws", [] { simScript::throwFrom("getProp", "x"); }, Start::initialized, doStep},
    {"fmi2DoStep, false and getLasterror throws", [] {
         // The same pairing as for fmi2Instantiate, here on a step: the step is refused and the
         // question for its error throws.
         simScript::setAnswer("doStepModel", false);
         simScript::throwFrom("getLasterror", "x");
     }, Start::initialized, doStep},

    {"fmi2Terminate", asScripted, Start::initialized, terminate},
    {"fmi2Terminate, throws", [] { simScript::throwFrom("doTerminate", "x"); }, Start::initialized, terminate},

    {"fmi2FreeInstance", asScripted, Start::initialized, freeInstance},
    {"fmi2FreeInstance, throws", [] { simScript::throwFrom("doFreeInstance", "x"); }, Start::initialized, freeInstance},
};
// clang-format on

// The instance at the case's start, made on the main thread.
inline fmi2Component reachStart(RunHost& run, Start start) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when Start gets a new one.
    switch (start) {
    case Start::none: return nullptr;
    case Start::instantiated: return run.instantiate();
    case Start::initializing: return run.initializing();
    case Start::initialized: return run.initialized();
    }
    // Reached only by a value that is none of the enumerators. The null for Start::none above is
    // no failure: the instantiate cases begin without an instance.
    return nullptr;
}

} // namespace exportedCalls

#endif
