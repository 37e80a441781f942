// The cost of the library's side of a communication step, against a Java
// simulation class that answers at once.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <thread>

#include "fmi2Functions.h"

namespace {

void quietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

const fmi2CallbackFunctions callbacks = {quietLogger, std::calloc, std::free, nullptr, nullptr};

JavaVM* startVm() {
    static JavaVM* vm = [] {
        JavaVMOption options[] = {{const_cast<char*>("-Djava.class.path=" BENCH_CLASS_PATH), nullptr}};
        JavaVMInitArgs args{JNI_VERSION_1_8, 1, options, JNI_FALSE};
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) std::abort();
        return created;
    }();
    return vm;
}

// An instance in StateStepComplete, freed at the end of the scope.
struct SteppingInstance {
    SteppingInstance() {
        c = fmi2Instantiate("bench", fmi2CoSimulation, BENCH_GUID, "", &callbacks, fmi2False, fmi2False);
        if (!c || fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
            fmi2EnterInitializationMode(c) != fmi2OK || fmi2ExitInitializationMode(c) != fmi2OK) {
            std::abort();
        }
    }
    ~SteppingInstance() { fmi2FreeInstance(c); }
    fmi2Component c = nullptr;
};

// One communication step as a host makes it: inputs, the step, outputs.
void hostStep(fmi2Component c, double time) {
    const fmi2ValueReference inputs[] = {4};
    const fmi2ValueReference outputs[] = {0, 1};
    const double force = 1.0;
    double values[2];
    fmi2SetReal(c, inputs, 1, &force);
    fmi2DoStep(c, time, 1e-3, fmi2False);
    fmi2GetReal(c, outputs, 2, values);
    benchmark::DoNotOptimize(values);
}

void BM_DoStep(benchmark::State& state) {
    startVm();
    SteppingInstance instance;
    double time = 0.0;
    for (auto _ : state) {
        fmi2DoStep(instance.c, time, 1e-3, fmi2False);
        time += 1e-3;
    }
}
BENCHMARK(BM_DoStep);

void BM_HostStep(benchmark::State& state) {
    startVm();
    SteppingInstance instance;
    double time = 0.0;
    for (auto _ : state) {
        hostStep(instance.c, time);
        time += 1e-3;
    }
}
BENCHMARK(BM_HostStep);

void BM_GetRealFromCache(benchmark::State& state) {
    startVm();
    SteppingInstance instance;
    const fmi2ValueReference outputs[] = {0, 1, 2, 3};
    double values[4];
    for (auto _ : state) {
        fmi2GetReal(instance.c, outputs, 4, values);
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(BM_GetRealFromCache);

// A host thread the VM does not know: every call attaches and detaches.
void BM_HostStepOnUnknownThread(benchmark::State& state) {
    startVm();
    SteppingInstance instance;
    for (auto _ : state) {
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) hostStep(instance.c, i * 1e-3);
        });
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HostStepOnUnknownThread);

} // namespace

BENCHMARK_MAIN();
