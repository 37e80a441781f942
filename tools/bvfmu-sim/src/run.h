#ifndef BVFMU_SIM_RUN_H
#define BVFMU_SIM_RUN_H

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fmu_files.h"
#include "fmu_library.h"
#include "input_schedule.h"
#include "model_description.h"
#include "progress.h"
#include "results_csv.h"
#include "run_instance.h"
#include "simulation.h"
#include "step_grid.h"

// A run in its phases: plan (everything the user can get wrong, checked
// before the Java VM starts), instantiate, initialize, step to the stop time.
// runSimulation adds the VM, the binary and the summary around them.

struct RunPlan {
    FmuFiles fmu;
    ModelDescription model;
    std::string binary; // relative to the FMU's root
    StepGrid steps;     // the communication points
    StepGrid outputs;   // the rows' times
    std::optional<double> tolerance;
    std::optional<double> timeout; // seconds of wall time
    std::vector<TypedValue> starts;
    std::vector<TypedValue> sets;
    std::vector<const ModelVariable*> recorded;
    InputSchedule inputs;
    bool splitAtEvents = false; // a step ends at an input event between points
    std::vector<const ModelVariable*> used; // every variable set or read
    RunPlan() = default;
    RunPlan(const RunPlan&) = delete; // the values point into `model`
    RunPlan& operator=(const RunPlan&) = delete;
};

// Reads the FMU and the command line into `plan`; warnings go to standard
// error. Throws Failure for anything a run cannot do.
void planRun(RunPlan& plan, const SimOptions& options, TempFolder& unpacked);

// What lives while the FMU is instantiated; the callbacks and the log state
// outlive the instance, which the FMU may log through until it is freed.
struct Session {
    Progress progress;
    LogState logState;
    fmi2CallbackFunctions callbacks = {logMessage, std::calloc, std::free, nullptr, &logState};
    Instance instance;
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// fmi2GetVersion, fmi2Instantiate, fmi2SetDebugLogging, fmi2SetupExperiment.
void instantiate(Session& session, const RunPlan& plan, const FmuFunctions& fmi, const SimOptions& options,
                 const std::string& classPath);

// The start and --set values, initialization mode with the inputs at the
// start time, and the row at the start time.
void initialize(Session& session, RunPlan& plan, Recorder& recorder, OutputFile& output);

struct Stepped {
    std::int64_t steps = 0;
    std::optional<double> endedAt; // the FMU ended the run itself there
    double endedFrom = 0.0;        // the start of the step that ended it
};

// The stepping loop: steps end at the communication points, the output
// points and, where the FMU can vary its step, the input events; a row at
// each output point and each event. Stops with Failure(ExitTimeout) past
// `deadline` and Failure(ExitInterrupted) once `stopRequested` is set.
Stepped stepToStop(Session& session, RunPlan& plan, Recorder& recorder, OutputFile& output,
                   std::chrono::steady_clock::time_point deadline, const volatile std::sig_atomic_t* stopRequested);

#endif
