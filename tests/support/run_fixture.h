#ifndef BVFMU_TESTS_RUN_FIXTURE_H
#define BVFMU_TESTS_RUN_FIXTURE_H

// The tests' one instance driver. RunHost is a host that drives instances
// through their life: instantiation, set-up and initialization up to the
// state a test needs, the record behind a handle, the Java calls and log
// lines since a mark, and the release of every instance a test leaves alive.
// runFixture::Instance is a handle on one of its instances, made with
// run.instance(model) for a model of chosen counts, with the record and the
// model states reached through it. The release matters beyond the test: the
// library counts live instances for the whole process, and a leftover would
// keep the simulation object alive for the tests that follow in a shared
// process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmi2Functions.h"
#include "fmu_host.h"
#include "model_states.h"
#include "sim_script.h"

namespace runFixture {

using modelStates::allStates;
using modelStates::NamedState;
using modelStates::stateName;

// The counts the Java side answers, set before the instance is made (the
// length of reals is fixed by number_of_reals at instantiation). The default
// is the model of the examples: outputs at 0..1, their copy at 2..3, inputs
// at 4..6.
struct Model {
    int reals = 7;
    int outputs = 2;
    int inputs = 3;
};

inline void scriptCounts(const Model& m) {
    simScript::setProp("number_of_reals", std::to_string(m.reals));
    simScript::setProp("number_of_outputs", std::to_string(m.outputs));
    simScript::setProp("number_of_inputs", std::to_string(m.inputs));
}

// A log line as RecordingLogger::lines() writes it.
inline std::string errorLine(const std::string& text, const std::string& instance = "inst") {
    return "fmi2Error logError '" + instance + "': " + text;
}
inline std::string traceLine(const std::string& text, const std::string& instance = "inst") {
    return "fmi2OK logFmiCall '" + instance + "': " + text;
}
inline std::string illegalCallLine(const std::string& function, const std::string& instance = "inst") {
    return errorLine(function + ": Illegal call sequence.", instance);
}
inline std::string nullArgumentLine(const std::string& function, const std::string& argument) {
    return errorLine(function + ": Invalid argument " + argument + " = NULL.");
}
inline std::string illegalReferenceLine(const std::string& function, fmi2ValueReference vr) {
    return errorLine(function + ": Illegal value reference " + std::to_string(vr) + ".");
}

// Free functions on a handle and on the Java call log.
inline ComponentRecord& record(fmi2Component c) { return *static_cast<ComponentRecord*>(c); }
inline std::string stateOf(fmi2Component c) { return stateName(record(c).state); }

using simScript::callMark;
using simScript::callTextsSince;
using simScript::javaCallsSince;

class Instance;

} // namespace runFixture

// One per test, as a local of the test body: gtest forbids mixing a fixture
// with plain tests in one suite, and the suites of a class-path variant are
// shared by several files.
class RunHost {
public:
    FmuHost host;
    // What fmi2Instantiate is handed; a test may point it at callbacks of its
    // own that outlive this host.
    const fmi2CallbackFunctions* callbacks = &host.callbacks;

    RunHost() = default;
    RunHost(const RunHost&) = delete;
    RunHost& operator=(const RunHost&) = delete;
    ~RunHost() {
        for (fmi2Component c : live_) fmi2FreeInstance(c);
    }

    // The callbacks of the instances made from here on: the host's, with
    // allocate and release in place of its allocator (a GuardedAllocator's,
    // say). They live as long as this host.
    void allocateWith(fmi2CallbackAllocateMemory allocate, fmi2CallbackFreeMemory release) {
        own_.emplace(fmi2CallbackFunctions{host.callbacks.logger, allocate, release, host.callbacks.stepFinished,
                                           host.callbacks.componentEnvironment});
        callbacks = &*own_;
    }

    // An instance with the counts the script answers; a failed instantiation
    // fails the test.
    fmi2Component instantiate(const InstantiateArgs& args = InstantiateArgs()) {
        fmi2Component c = make(args);
        if (!c) ADD_FAILURE() << "fmi2Instantiate failed:\n" << logText();
        return c;
    }

    // An instance of m behind a handle, the counts of m scripted first; a
    // failed instantiation gives a handle whose ok() is false (check it with
    // ASSERT_TRUE).
    runFixture::Instance instance(const runFixture::Model& m = runFixture::Model(),
                                  const InstantiateArgs& args = InstantiateArgs());

    // Instantiated, set up with startTime and in initialization mode.
    fmi2Component initializing(const InstantiateArgs& args = InstantiateArgs(), fmi2Real startTime = 0.0) {
        fmi2Component c = instantiate(args);
        if (!c) return nullptr;
        if (fmi2SetupExperiment(c, fmi2False, 0.0, startTime, fmi2False, 0.0) != fmi2OK ||
            fmi2EnterInitializationMode(c) != fmi2OK) {
            ADD_FAILURE() << "set-up failed:\n" << logText();
        }
        return c;
    }

    // Through initialization: StateStepComplete for co-simulation,
    // StateEventMode for model exchange.
    fmi2Component initialized(const InstantiateArgs& args = InstantiateArgs(), fmi2Real startTime = 0.0) {
        fmi2Component c = initializing(args, startTime);
        if (!c) return nullptr;
        if (fmi2ExitInitializationMode(c) != fmi2OK) ADD_FAILURE() << "initialization failed:\n" << logText();
        return c;
    }

    fmi2Component eventMode(InstantiateArgs args = InstantiateArgs()) {
        return initialized(args.type(fmi2ModelExchange));
    }

    // The handle is invalid afterwards.
    void freeInstance(fmi2Component c) {
        forget(c);
        fmi2FreeInstance(c);
    }
    // For a test that frees c through the exported function itself.
    void forget(fmi2Component c) { live_.erase(std::remove(live_.begin(), live_.end(), c), live_.end()); }

    fmi2Status setReals(fmi2Component c, const std::vector<fmi2ValueReference>& vr,
                        const std::vector<fmi2Real>& values) {
        return fmi2SetReal(c, vr.data(), vr.size(), values.data());
    }

    // Every line the host's logger received ("fmi2Error logError 'inst': ...").
    std::vector<std::string> lines() const { return host.logger.lines(); }
    void clearLog() { host.logger.clear(); }

    // Log lines from a mark on.
    size_t logMark() const { return host.logger.records().size(); }
    std::vector<std::string> linesSince(size_t mark) const {
        std::vector<std::string> all = host.logger.lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }
    std::vector<LogRecord> recordsSince(size_t mark) const {
        std::vector<LogRecord> all = host.logger.records();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }
    std::string logText() const {
        std::string text;
        for (const std::string& line : host.logger.lines()) text += "  " + line + "\n";
        return text;
    }

    // Puts c in each of the twelve states in turn and makes the call: outside
    // allowedStates it must fail with the illegal-call message of function
    // and leave StateError; inside, it must get past the state check. Several
    // states are entered by no function, so the record is set directly; c is
    // left in its state from before.
    void expectAllowedStates(fmi2Component c, const std::string& function, StateMask allowedStates,
                             const std::function<fmi2Status()>& call) {
        ComponentRecord& r = runFixture::record(c);
        const StateMask before = r.state;
        for (const modelStates::NamedState& named : modelStates::allStates()) {
            const StateMask state = named.bit;
            SCOPED_TRACE(function + " in " + named.name);
            r.state = state;
            const size_t from = logMark();
            const fmi2Status status = call();
            const std::vector<std::string> lines = linesSince(from);
            const std::string illegal = runFixture::illegalCallLine(function, r.instanceName);
            if (allowedStates & state) {
                EXPECT_EQ(std::count(lines.begin(), lines.end(), illegal), 0);
            } else {
                EXPECT_EQ(status, fmi2Error);
                EXPECT_EQ(lines, std::vector<std::string>{illegal});
                EXPECT_EQ(runFixture::stateOf(c), "StateError");
            }
        }
        r.state = before;
    }

private:
    fmi2Component make(const InstantiateArgs& args) {
        fmi2Component c = fmi2Instantiate(args.instanceName, args.fmuType, args.guid, args.resourceLocation,
                                          callbacks, args.visible, args.loggingOn);
        if (c) live_.push_back(c);
        return c;
    }

    std::optional<fmi2CallbackFunctions> own_;
    std::vector<fmi2Component> live_;
};

namespace runFixture {

// One instance of a RunHost, which frees it with the others it holds.
class Instance {
public:
    Instance(RunHost& host, fmi2Component component) : run(host), c(component) {}
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return c != nullptr; }

    ComponentRecord& record() const { return runFixture::record(c); }
    StateMask state() const { return record().state; }
    bool dirty() const { return record().valuesDirty != fmi2False; }
    double real(size_t index) const { return record().reals[index]; }
    std::vector<double> reals(size_t count) const {
        return std::vector<double>(record().reals, record().reals + count);
    }

    // Switches every log category on (fmi2SetDebugLogging with no names) or off.
    void logAll(bool on) { fmi2SetDebugLogging(c, on ? fmi2True : fmi2False, 0, nullptr); }

    // The model states reached through the library's own calls; each step
    // must succeed.
    void enterInitializationMode() { EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK); }
    void leaveInitializationMode() {
        if (state() == StateInstantiated) enterInitializationMode();
        EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    }

    // A model state that no function of the library enters (StateStepFailed,
    // StateStepCanceled, StateStepInProgress, StateFatal, ...) is written
    // into the record directly.
    void forceState(StateMask s) { record().state = s; }

    // For a test that freed the instance through the exported function itself.
    void forget() {
        run.forget(c);
        c = nullptr;
    }

    // The lines the host's logger received.
    std::vector<std::string> lines() const { return run.lines(); }
    void clearLog() { run.clearLog(); }

    RunHost& run;
    fmi2Component c;
};

} // namespace runFixture

inline runFixture::Instance RunHost::instance(const runFixture::Model& m, const InstantiateArgs& args) {
    runFixture::scriptCounts(m);
    return runFixture::Instance(*this, make(args));
}

#endif
