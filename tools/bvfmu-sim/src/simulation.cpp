/*
 * Runs an FMI 2.0 co-simulation from the command line's options to a results file. runSimulation
 * plans the run and opens the output, starts the Java VM, loads the FMU's library, and then calls
 * instantiate, initialize and stepToStop in that order, as FMI's state machine demands. They share
 * one Session, which holds the instance, and one RunPlan with the time grids, inputs and values.
 * stepToStop walks the communication and output grids together and reports in a Stepped how far it
 * got. A signal only raises stopRequested, which that loop polls between steps.
 */
#include "simulation.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>

#include "failure.h"
#include "fmi_calls.h"
#include "fmu_files.h"
#include "fmu_library.h"
#include "java_vm.h"
#include "run.h"
#include "run_plan.h"
#include "run_values.h"
#include "text.h"
#include "watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;

// Sets a flag and nothing more, since little else is allowed in a signal handler; the message and
// clean-up are left to normal code once stepToStop sees it.
extern "C" void requestStop(int) { stopRequested = 1; }

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Keeps the order of `values`. Each value belongs to exactly one phase, so a call with false and
// one with true cover the whole list.
std::vector<TypedValue> inPhase(const std::vector<TypedValue>& values, bool initializationMode)
{
    std::vector<TypedValue> chosen;
    for (const auto& value : values) {
        if (setInInitializationMode(*value.variable) == initializationMode) {
            chosen.push_back(value);
        }
    }
    return chosen;
}

// The step's message is made only when it failed: on the success path of a
// step nothing is formatted.
[[noreturn]] void stepFailed(Session& session, fmi2Status status, double from, double to)
{
    clearProgress(session.progress);
    check(session.instance, status, "fmi2DoStep from t=" + formatReal(from) + " to t=" + formatReal(to));
    fail(ExitFmuFailed, "fmi2DoStep from t=" + formatReal(from) + " returned fmi2" + statusName(status));
}

void summarize(const RunPlan& plan, const Stepped& stepped, const std::string& outputName, Clock::time_point began,
               Clock::time_point stepping, Clock::time_point stepped_at)
{
    const auto& model = plan.model;
    const double total = seconds(Clock::now() - began);
    const double loop = seconds(stepped_at - stepping);
    const double reached = stepped.endedAt ? *stepped.endedAt : plan.steps.stop;
    std::string columns;
    for (const auto* variable : plan.recorded) {
        columns += ", " + shown(variable->name);
    }
    std::fprintf(stderr, "bvfmu-sim: %s: %lld steps from t=%s to t=%s (simulated %s s)\n",
                 shown(model.modelName).c_str(), static_cast<long long>(stepped.steps),
                 formatReal(plan.steps.start).c_str(), formatReal(reached).c_str(),
                 formatReal(reached - plan.steps.start).c_str());
    // A loop of 0.5 s over 1000 steps prints 500.0 us per step; a run without steps prints 0.0
    // instead of dividing by zero.
    std::fprintf(stderr, "bvfmu-sim: wall time %.3f s: start-up %.3f s, stepping %.3f s (%.1f us per step)\n",
                 total, seconds(stepping - began), loop,
                 stepped.steps > 0 ? loop * 1e6 / static_cast<double>(stepped.steps) : 0.0);
    std::fprintf(stderr, "bvfmu-sim: results in %s (time%s)\n", outputName.c_str(), columns.c_str());
}

} // namespace

std::string defaultOutputFile(const std::string& modelName) { return plainFileName(modelName) + "_out.csv"; }

void instantiate(Session& session, const RunPlan& plan, const FmuFunctions& fmi, const SimOptions& options,
                 const std::string& classPath)
{
    const auto& model = plan.model;
    session.progress = startProgress(plan.steps.count, !options.noProgress);
    // Points into the session itself, as calls.progress does below: a Session copied or moved
    // after this would still refer to the old one.
    session.logState.progress = &session.progress;
    auto& calls = session.instance.calls;
    calls.fmi = &fmi;
    calls.trace = options.fmiLogging;
    calls.progress = &session.progress;
    const char* version = callGetVersion(calls);
    if (version == nullptr || std::strcmp(version, "2.0") != 0) {
        fail(ExitBadFmu, options.fmuPath + ": fmi2GetVersion says '" + shown(version ? version : "") +
                             "', expected '2.0'");
    }
    const bool debug = options.debugLogging || !options.logCategories.empty();
    const std::string resources = fileUri(plan.fmu.root + "/resources");
    if (callInstantiate(calls, model.modelName.c_str(), model.guid.c_str(), resources.c_str(), &session.callbacks,
                        debug) == nullptr) {
        if (session.logState.javaClassesMissing) {
            fail(ExitFmuFailed, "fmi2Instantiate failed: the FMU's Java classes are not on the class path (" +
                                    (classPath.empty() ? std::string("empty") : classPath) +
                                    "); add them with --classpath");
        }
        fail(ExitFmuFailed, "fmi2Instantiate failed (returned NULL); the FMU's messages above say why");
    }
    if (!options.logCategories.empty()) {
        check(session.instance, callSetDebugLogging(calls, true, options.logCategories), "fmi2SetDebugLogging");
    }
    // The first flag says whether a tolerance is given, and the 0.0 only fills the argument when
    // there is none; `true` marks the stop time as defined.
    check(session.instance,
          callSetupExperiment(calls, plan.tolerance.has_value(), plan.tolerance.value_or(0.0), plan.steps.start,
                              true, plan.steps.stop),
          "fmi2SetupExperiment");
}

void initialize(Session& session, RunPlan& plan, Recorder& recorder, OutputFile& output)
{
    auto& instance = session.instance;
    // Start values go first so that a --set for the same variable overrides them; the same order
    // holds again in initialization mode.
    setValues(instance, inPhase(plan.starts, false), "start value");
    setValues(instance, inPhase(plan.sets, false), "--set");
    check(instance, callEnterInitializationMode(instance.calls), "fmi2EnterInitializationMode");
    setValues(instance, inPhase(plan.starts, true), "start value");
    setValues(instance, inPhase(plan.sets, true), "--set");
    // Comes after the start values and --set, so an input that plan.inputs also drives enters the
    // run with its value at the start time.
    applyInputs(instance, plan.inputs, plan.steps.start);
    check(instance, callExitInitializationMode(instance.calls), "fmi2ExitInitializationMode");
    writeHeader(output, recorder);
    recordRow(instance, recorder, output, plan.steps.start);
}

Stepped stepToStop(Session& session, RunPlan& plan, Recorder& recorder, OutputFile& output,
                   std::chrono::steady_clock::time_point deadline, const volatile std::sig_atomic_t* stop)
{
    auto& instance = session.instance;
    const StepGrid& steps = plan.steps;
    const StepGrid& outputs = plan.outputs;
    const bool events = plan.splitAtEvents && !plan.inputs.events.empty();
    Stepped result;
    double time = steps.start;
    std::int64_t i = 0; // communication points reached
    std::int64_t k = 0; // output points reached
    const bool timed = deadline != Clock::time_point::max(); // no clock read per step without --timeout
    while (i < steps.count || k < outputs.count) {
        if (*stop != 0) {
            clearProgress(session.progress);
            fail(ExitInterrupted, "interrupted at t=" + formatReal(time));
        }
        if (timed && Clock::now() > deadline) {
            clearProgress(session.progress);
            fail(ExitTimeout, "timeout: stopped at t=" + formatReal(time) + " after " +
                                  formatReal(plan.timeout.value_or(0.0)) + " s (--timeout); the rows so far are kept");
        }
        // The nearer of the next communication point and the next output
        // point; two that name the same instant are one point, the
        // communication point's value.
        const double nextStep = i < steps.count ? gridTime(steps, i + 1) : steps.stop;
        // A grid that is used up stands in with its stop time, which requires that both grids end
        // at the same stop; the counts in the two tests below keep it from being advanced again.
        const double nextOutput = k < outputs.count ? gridTime(outputs, k + 1) : outputs.stop;
        // With steps of 0.1 and outputs every 0.25 from t=0, the points are 0.1, 0.2, 0.25, 0.3,
        // 0.4 and 0.5: at 0.25 only outputPoint is true, at 0.5 both are.
        const bool stepPoint = i < steps.count && nextStep <= nextOutput + timeSlack(nextOutput);
        const bool outputPoint = k < outputs.count && nextOutput <= nextStep + timeSlack(nextStep);
        double end = stepPoint ? nextStep : nextOutput;
        bool eventPoint = false; // the step ends at an event between the points
        bool eventHere = false;  // an event falls on the point the step ends at
        if (events) {
            const double event = nextEventTime(plan.inputs, time);
            // An event at 0.13 in a step from 0.1 to 0.2 cuts it short at 0.13; one within the
            // slack of 0.2 leaves the end alone and sets eventHere.
            eventPoint = event < end - timeSlack(end);
            eventHere = !eventPoint && event <= end + timeSlack(end);
            end = eventPoint ? event : end;
        }
        applyInputs(instance, plan.inputs, time);
        // The size is what is left to `end`, so it is smaller than the step size whenever an
        // output point or event lies in between.
        const fmi2Status status = callDoStep(instance.calls, time, end - time);
        if (!succeeded(status)) {
            // fmi2Discard is a failure unless endedByFmu finds that the FMU ended the run itself,
            // in which case the results so far count.
            if (status == fmi2Discard) {
                result.endedAt = endedByFmu(instance, time, end);
                if (result.endedAt) {
                    ++result.steps; // it got as far as *endedAt
                    result.endedFrom = time;
                    return result;
                }
            }
            stepFailed(session, status, time, end);
        }
        // Counts fmi2DoStep calls, so output points and events between communication points can
        // raise it above steps.count.
        ++result.steps;
        time = end;
        // Neither counter moves: the next turn aims at the same point again and covers the rest,
        // 0.13 to 0.2 in the example above.
        if (eventPoint) {
            recordRow(instance, recorder, output, time);
            continue;
        }
        if (stepPoint) {
            ++i;
            advanceProgress(session.progress, i, time);
        }
        if (outputPoint) {
            ++k;
        }
        // One row even when an output point and an event coincide; a plain communication point
        // gets none.
        if (outputPoint || eventHere) {
            recordRow(instance, recorder, output, time);
        }
    }
    return result;
}

void runSimulation(const SimOptions& options)
{
    const auto began = Clock::now();

    // Everything the user can get wrong is checked before the Java VM starts.
    TempFolder unpacked;
    RunPlan plan;
    planRun(plan, options, unpacked);
    const auto& timeout = plan.timeout;
    const std::string jvm = chooseJvmLibrary(options.jvmLibrary, neededJavaRelease(plan.fmu.root));
    if (jvm.empty()) {
        fail(ExitJavaVm, options.jvmLibrary.empty()
                             ? std::string("no Java VM library found; give its path with --jvm or set JAVA_HOME")
                             : "--jvm " + options.jvmLibrary + ": no such file");
    }
    OutputFile output;
    openOutput(output, options, plan.model);
    // Counted from `began`, so planning and start-up use up the time too; time_point::max() is the
    // value by which stepToStop knows there is no timeout.
    const auto deadline =
        timeout ? began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout))
                : Clock::time_point::max();
    Watchdog watchdog;
    if (timeout) {
        startWatchdog(watchdog, deadline, *timeout, output.file, unpacked.path);
    }

    // The VM takes its class path when it is created, so the FMU's jars have to be joined in
    // before that.
    const std::string classPath = joinClassPath(plan.fmu, options);
    startJavaVm(jvm, classPath, options.vmOptions);
    // After the VM: its own handlers would end the process without letting
    // the instance go and the unpacked FMU be removed.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    // Locals go in reverse order of declaration: the session before the library whose functions it
    // calls, and the library before the unpacked folder.
    FmuLibrary library;
    const std::string shownBinary = options.fmuPath + ": " + plan.binary;
    loadFmuLibrary(library, plan.fmu.root + "/" + plan.binary, shownBinary);
    checkTypedFunctions(library.fmi, shownBinary, plan.used);

    Session session;
    instantiate(session, plan, library.fmi, options, classPath);
    Recorder recorder = makeRecorder(plan.recorded);
    initialize(session, plan, recorder, output);
    const auto stepping = Clock::now();
    const Stepped stepped = stepToStop(session, plan, recorder, output, deadline, &stopRequested);
    const auto stepped_at = Clock::now();
    clearProgress(session.progress);
    session.logState.progress = nullptr;
    if (stepped.endedAt) {
        // An end on the last row's time, or a rounding error after it, is
        // that row: the results get no second row for one instant.
        if (*stepped.endedAt > recorder.lastTime + timeSlack(recorder.lastTime)) {
            recordRow(session.instance, recorder, output, *stepped.endedAt);
        }
        std::fprintf(stderr,
                     "bvfmu-sim: %s ended the simulation itself at t=%s (fmi2DoStep from t=%s returned "
                     "fmi2Discard, fmi2Terminated is true)\n",
                     shown(plan.model.modelName).c_str(), formatReal(*stepped.endedAt).c_str(),
                     formatReal(stepped.endedFrom).c_str());
    }
    check(session.instance, callTerminate(session.instance.calls), "fmi2Terminate");
    callFreeInstance(session.instance.calls);
    // Rows may still sit in the buffer, so a full disk can show up only here; ferror also catches
    // an earlier failed write. Both have to pass before the summary names the results.
    if (std::fflush(output.file) != 0 || std::ferror(output.file) != 0) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
    summarize(plan, stepped, output.name, began, stepping, stepped_at);
}
