// bvfmu-sim's stepping loop against a floor measured in the same run: a
// plain C loop over the same native FMU (the suite's types fixture, no Java
// VM) that makes the same FMI calls per step (fmi2DoStep, then one getter per
// type of the recorded variables) and writes the same CSV rows with the same
// number formatting. Both take turns inside every benchmark iteration, so a
// change of the machine's load hits both. Run by hand; bench/README.md has
// the figures.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fmi2Functions.h"
#include "fmu_files.h"
#include "fmu_library.h"
#include "results_csv.h"
#include "run.h"

namespace {

using Clock = std::chrono::steady_clock;

// The two constants fix the simulated span at 20000 x 0.0001 = 2 time units. The step size is text
// because the simulator's options take it that way; the floor parses the same text.
const int stepsPerRun = 20000;
const char* const stepSize = "0.0001";

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// An unpacked FMU of the fixture in a folder of its own, and a results file
// beside it that both loops write.
struct Workspace {
    std::string root;
    std::string fmu;
    std::string binary;
    std::string results;
    Workspace()
    {
        // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/bvfmu-sim-bench.XXXXXX";
        root = mkdtemp(pattern);
        fmu = root + "/Types";
        binary = fmu + "/" + binaryRelativePath("fixture_types");
        const std::string binaries = binary.substr(0, binary.rfind('/'));
        // mkdir makes one level per call, so each parent stands before its children in this list.
        for (const auto& folder : {fmu, fmu + "/binaries", binaries, fmu + "/resources"}) {
            mkdir(folder.c_str(), 0755);
        }
        copy(BENCH_TYPES_DESCRIPTION, fmu + "/modelDescription.xml");
        copy(BENCH_TYPES_BINARY, binary);
        results = root + "/results.csv";
    }
    ~Workspace() { removeTree(root); }
    static void copy(const std::string& from, const std::string& to)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
    }
};

// ---- bvfmu-sim: its own phases, the VM left out (the fixture needs none) ----

struct SimRun {
    // These members outlive a single run: prepareSim fills them once and each stepSim call opens a
    // new session on them. They are destroyed in reverse order, the library first and the unpacked
    // folder after the plan.
    SimOptions options;
    TempFolder unpacked;
    RunPlan plan;
    FmuLibrary library;
};

void prepareSim(SimRun& run, const Workspace& workspace)
{
    run.options.fmuPath = workspace.fmu;
    run.options.stepSize = stepSize;
    // std::to_string keeps six decimals, so the stop time is the text "2.000000". stepFloor takes
    // its own stop time through the same conversion to end on the same double.
    run.options.stopTime = std::to_string(stepsPerRun * std::atof(stepSize));
    run.options.outputFile = workspace.results;
    run.options.noProgress = true;
    // Planning comes before loading, since the library's path is put together from the plan's root
    // and binary.
    planRun(run.plan, run.options, run.unpacked);
    loadFmuLibrary(run.library, run.plan.fmu.root + "/" + run.plan.binary, "bench");
}

// Makes one complete run but returns only the seconds of the stepping loop and its final flush;
// instantiation, initialization and termination stay outside the clock.
double stepSim(SimRun& run)
{
    // Nothing here writes this flag, so it stays 0 for the whole run.
    static volatile std::sig_atomic_t never = 0;
    Session session;
    instantiate(session, run.plan, run.library.fmi, run.options, "");
    OutputFile output;
    openOutput(output, run.options, run.plan.model);
    Recorder recorder = makeRecorder(run.plan.recorded);
    initialize(session, run.plan, recorder, output);
    // The plan is shared by successive runs while the session is new, so a mark left by the
    // previous run must not carry over into this one's stepping.
    run.plan.inputs.applied = false;
    const auto start = Clock::now();
    const auto stepped = stepToStop(session, run.plan, recorder, output, Clock::time_point::max(), &never);
    // Rows still in the stdio buffer belong to the cost of stepping, so the flush is inside the
    // clock, as it is in stepFloor.
    std::fflush(output.file);
    const double time = seconds(Clock::now() - start);
    // The figures divide by stepsPerRun, so a run that ended early would look faster than it was.
    if (stepped.steps != stepsPerRun) {
        std::abort();
    }
    callTerminate(session.instance.calls);
    return time;
}

// ---- the floor: the same calls and rows, written plainly ----------------------

struct Floor {
    void* handle = nullptr;
    fmi2InstantiateTYPE* instantiate = nullptr;
    fmi2SetupExperimentTYPE* setupExperiment = nullptr;
    fmi2EnterInitializationModeTYPE* enterInitializationMode = nullptr;
    fmi2ExitInitializationModeTYPE* exitInitializationMode = nullptr;
    fmi2DoStepTYPE* doStep = nullptr;
    fmi2GetRealTYPE* getReal = nullptr;
    fmi2GetIntegerTYPE* getInteger = nullptr;
    fmi2GetBooleanTYPE* getBoolean = nullptr;
    fmi2GetStringTYPE* getString = nullptr;
    fmi2TerminateTYPE* terminate = nullptr;
    fmi2FreeInstanceTYPE* freeInstance = nullptr;
};

// Function is deduced from the slot, so each pointer gets its FMI type without a cast at the call.
// The address is copied as bytes because C++ does not guarantee a conversion from void* to a
// function pointer. A missing symbol aborts, so no slot filled here stays null.
template <typename Function>
void symbol(void* handle, const char* name, Function*& slot)
{
    void* found = dlsym(handle, name);
    if (found == nullptr) {
        std::abort();
    }
    std::memcpy(&slot, &found, sizeof found);
}

void loadFloor(Floor& f, const Workspace& workspace)
{
    // RTLD_NOW resolves the binary's functions at load, which keeps lazy binding out of the first
    // timed steps.
    f.handle = dlopen(workspace.binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (f.handle == nullptr) {
        std::abort();
    }
    symbol(f.handle, "fmi2Instantiate", f.instantiate);
    symbol(f.handle, "fmi2SetupExperiment", f.setupExperiment);
    symbol(f.handle, "fmi2EnterInitializationMode", f.enterInitializationMode);
    symbol(f.handle, "fmi2ExitInitializationMode", f.exitInitializationMode);
    symbol(f.handle, "fmi2DoStep", f.doStep);
    symbol(f.handle, "fmi2GetReal", f.getReal);
    symbol(f.handle, "fmi2GetInteger", f.getInteger);
    symbol(f.handle, "fmi2GetBoolean", f.getBoolean);
    symbol(f.handle, "fmi2GetString", f.getString);
    symbol(f.handle, "fmi2Terminate", f.terminate);
    symbol(f.handle, "fmi2FreeInstance", f.freeInstance);
}

void quietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale: 2.0 gives "2" and 0.5 gives "0.5". The longest double takes 24 characters,
// so 32 are enough.
void appendNumber(std::string& row, double value)
{
    char buffer[32];
    row.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The fixture's outputs as the model description lists them: level, area,
// areaD, guessSeen, gainArea (Real), countTwice, steps, modeOut (Integer),
// notFlag (Boolean), echo (String); columns in the description's order.
double stepFloor(const Floor& f, const Workspace& workspace)
{
    const fmi2CallbackFunctions callbacks = {quietLogger, std::calloc, std::free, nullptr, nullptr};
    fmi2Component c = f.instantiate("Types", fmi2CoSimulation, "{00000000-0000-0000-0000-00000000F1C6}", "",
                                    &callbacks, fmi2False, fmi2False);
    const double h = std::atof(stepSize);
    const double stop = std::atof(std::to_string(stepsPerRun * h).c_str()); // as bvfmu-sim reads --stop-time
    f.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, stop);
    f.enterInitializationMode(c);
    f.exitInitializationMode(c);
    std::FILE* out = std::fopen(workspace.results.c_str(), "w");
    std::fputs("time,level,area,areaD,guessSeen,countTwice,steps,modeOut,notFlag,echo,gainArea\n", out);
    // FMI numbers value references separately for each base type, so reference 1 can name an
    // Integer, a Boolean and a String at once. The order within each array decides which column an
    // element lands in.
    const fmi2ValueReference reals[] = {0, 3, 5, 9, 14};
    const fmi2ValueReference integers[] = {1, 2, 4};
    const fmi2ValueReference booleans[] = {1};
    const fmi2ValueReference strings[] = {1};
    double r[5];
    fmi2Integer n[3];
    fmi2Boolean b[1];
    fmi2String s[1];
    std::string row;
    const auto writeRow = [&](double time) {
        if (f.getReal(c, reals, 5, r) != fmi2OK || f.getInteger(c, integers, 3, n) != fmi2OK ||
            f.getBoolean(c, booleans, 1, b) != fmi2OK || f.getString(c, strings, 1, s) != fmi2OK) {
            std::abort();
        }
        row.clear();
        appendNumber(row, time);
        // Only the first four reals go here; gainArea, the fifth, is the last column and is
        // appended after the string.
        for (int k = 0; k < 4; ++k) {
            row += ',';
            appendNumber(row, r[k]);
        }
        for (int k = 0; k < 3; ++k) {
            row += ',';
            row += std::to_string(n[k]);
        }
        row += b[0] != fmi2False ? ",1," : ",0,";
        // The text is copied into the row at once, because an FMI string is only guaranteed to
        // last until the next call on the instance.
        row += s[0];
        row += ',';
        appendNumber(row, r[4]);
        row += '\n';
        std::fwrite(row.data(), 1, row.size(), out);
    };
    writeRow(0.0);
    const auto start = Clock::now();
    for (int i = 0; i < stepsPerRun; ++i) {
        // Times come from the index and not from a running sum, so rounding errors do not build
        // up. The last step, i = 19999, starts at about 1.9999 and ends exactly on stop; passing
        // next - t as the size keeps each step in line with the time its row shows.
        const double t = i * h;
        const double next = i + 1 == stepsPerRun ? stop : (i + 1) * h;
        if (f.doStep(c, t, next - t, fmi2True) != fmi2OK) {
            std::abort();
        }
        writeRow(next);
    }
    std::fflush(out);
    const double time = seconds(Clock::now() - start);
    std::fclose(out);
    f.terminate(c);
    f.freeInstance(c);
    return time;
}

void BM_SimStepping(benchmark::State& state)
{
    Workspace workspace;
    SimRun run;
    prepareSim(run, workspace);
    Floor floor;
    loadFloor(floor, workspace);
    // The floor must write what bvfmu-sim writes, byte for byte.
    const auto contents = [&] {
        std::ifstream in(workspace.results, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Both loops write the same path, so the simulator's rows are read into memory before
    // stepFloor truncates the file. These two runs are not counted in the times.
    stepSim(run);
    const std::string simRows = contents();
    stepFloor(floor, workspace);
    if (contents() != simRows) {
        // Unequal output would mean unequal work, so no ratio is reported.
        state.SkipWithError("the floor writes other rows than bvfmu-sim");
        return;
    }
    double simTime = 0.0;
    double floorTime = 0.0;
    bool simFirst = true;
    for (auto _ : state) {
        // The order flips every iteration, so neither loop always runs second on caches the other
        // has warmed.
        if (simFirst) {
            simTime += stepSim(run);
            floorTime += stepFloor(floor, workspace);
        } else {
            floorTime += stepFloor(floor, workspace);
            simTime += stepSim(run);
        }
        simFirst = !simFirst;
    }
    // Three iterations make 60000 steps; 0.06 s spent in one loop would then be 1000 ns per step.
    const double steps = static_cast<double>(state.iterations()) * stepsPerRun;
    state.counters["sim_ns_per_step"] = 1e9 * simTime / steps;
    state.counters["floor_ns_per_step"] = 1e9 * floorTime / steps;
    // The ratio is taken from the summed times, not averaged over iterations; above 1 the
    // simulator is slower than the floor.
    state.counters["ratio"] = simTime / floorTime;
}
// The time the benchmark prints per iteration covers both runs with their setup and teardown; the
// counters hold the cost of stepping alone.
BENCHMARK(BM_SimStepping)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
