// The library's cost against a floor measured in the same run: the same Java
// calls, in the same order and with the same arguments, made directly through
// JNI the careful way (method IDs looked up once, one NewStringUTF per string
// argument, every local reference deleted, one ExceptionCheck per call,
// results read with GetStringUTFRegion and GetDoubleArrayRegion), and for the
// cycle also the same loop with its strings made once, as the library makes
// them (the instance name and the property keys as global references). The
// floors and the library take turns within every benchmark iteration, so that
// a machine whose load changes slows all alike; each benchmark prints its
// ratios. Run by hand (bench/README.md has the figures and how to read them).
#include <benchmark/benchmark.h>
#include <jni.h>
#include <jvmti.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fmi/component_record.h"
#include "fmi2Functions.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void quietLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}
const fmi2CallbackFunctions callbacks = {quietLogger, std::calloc, std::free, nullptr, nullptr};

JavaVM* vm() {
    static JavaVM* theVm = [] {
        JavaVMOption options[] = {{const_cast<char*>("-Djava.class.path=" BENCH_CLASS_PATH), nullptr},
                                  {const_cast<char*>("-Xms512m"), nullptr}};
        JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) std::abort();
        return created;
    }();
    return theVm;
}

JNIEnv* attachedEnv() {
    void* env = nullptr;
    if (vm()->GetEnv(&env, JNI_VERSION_1_8) != JNI_OK && vm()->AttachCurrentThread(&env, nullptr) != JNI_OK) {
        std::abort();
    }
    return static_cast<JNIEnv*>(env);
}

// ---- the floor: the library's Java calls made directly ----------------------

struct Floor {
    jclass simClass = nullptr; // global references
    jobject sim = nullptr;
    jmethodID create, doInitConnection, doInstantiate, getProp, doSetupExperiment, doInitializeModel, setReal,
        getData, doStepModel, doFreeInstance;

    static Floor& get() {
        static Floor floor = [] {
            Floor f;
            JNIEnv* env = attachedEnv();
            jclass local = env->FindClass("brivat/vantrel/BrivatSim");
            if (!local) std::abort();
            f.simClass = static_cast<jclass>(env->NewGlobalRef(local));
            env->DeleteLocalRef(local);
            f.create = env->GetStaticMethodID(f.simClass, "create", "()Lbrivat/vantrel/BrivatSim;");
            f.doInitConnection = env->GetMethodID(f.simClass, "doInitConnection", "()Z");
            f.doInstantiate = env->GetMethodID(f.simClass, "doInstantiate", "(Ljava/lang/String;Ljava/lang/String;)Z");
            f.getProp = env->GetMethodID(f.simClass, "getProp",
                                         "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
            f.doSetupExperiment = env->GetMethodID(f.simClass, "doSetupExperiment", "(Ljava/lang/String;DZD)Z");
            f.doInitializeModel = env->GetMethodID(f.simClass, "doInitializeModel", "(Ljava/lang/String;)Z");
            f.setReal = env->GetMethodID(f.simClass, "setReal", "(Ljava/lang/String;ID)V");
            f.getData = env->GetMethodID(f.simClass, "getData", "(Ljava/lang/String;)[D");
            f.doStepModel = env->GetMethodID(f.simClass, "doStepModel", "(Ljava/lang/String;DD[D)Z");
            f.doFreeInstance = env->GetMethodID(f.simClass, "doFreeInstance", "(Ljava/lang/String;)V");
            jobject object = env->CallStaticObjectMethod(f.simClass, f.create);
            if (env->ExceptionCheck() || !object) std::abort();
            f.sim = env->NewGlobalRef(object);
            env->DeleteLocalRef(object);
            return f;
        }();
        return floor;
    }
};

void checked(JNIEnv* env) {
    if (env->ExceptionCheck()) std::abort(); // the benchmark's Java side never throws
}

int readCount(JNIEnv* env, jstring text) {
    if (!text) return 0;
    char buffer[64] = {};
    const jsize length = std::min<jsize>(env->GetStringLength(text), 20);
    env->GetStringUTFRegion(text, 0, length, buffer);
    env->DeleteLocalRef(text);
    return std::atoi(buffer);
}

int floorCount(JNIEnv* env, jobject sim, const Floor& f, const char* name, const char* key) {
    jstring n = env->NewStringUTF(name);
    jstring k = env->NewStringUTF(key);
    auto text = static_cast<jstring>(env->CallObjectMethod(sim, f.getProp, n, k));
    checked(env);
    env->DeleteLocalRef(n);
    env->DeleteLocalRef(k);
    return readCount(env, text);
}

// A Java string made once, as a global reference.
jstring globalText(JNIEnv* env, const char* text) {
    jstring local = env->NewStringUTF(text);
    auto global = static_cast<jstring>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// The property keys, made once (B').
struct Keys {
    jstring reals, inputs, outputs;
    static const Keys& get() {
        static const Keys keys = [] {
            JNIEnv* env = attachedEnv();
            return Keys{globalText(env, "number_of_reals"), globalText(env, "number_of_inputs"),
                        globalText(env, "number_of_outputs")};
        }();
        return keys;
    }
};

int cachedCount(JNIEnv* env, jobject sim, const Floor& f, jstring name, jstring key) {
    auto text = static_cast<jstring>(env->CallObjectMethod(sim, f.getProp, name, key));
    checked(env);
    return readCount(env, text);
}

// A host's cycle of one instance made directly: what fmi2SetReal of n inputs,
// fmi2DoStep and fmi2GetReal of n outputs call in Java.
struct FloorInstance {
    explicit FloorInstance(std::string instanceName, const std::string& resources) : name(std::move(instanceName)) {
        JNIEnv* env = attachedEnv();
        const Floor& f = Floor::get();
        jstring n = env->NewStringUTF(name.c_str());
        jstring r = env->NewStringUTF(resources.c_str());
        env->CallBooleanMethod(f.sim, f.doInstantiate, n, r);
        checked(env);
        env->DeleteLocalRef(n);
        env->DeleteLocalRef(r);
        reals.assign(static_cast<size_t>(floorCount(env, f.sim, f, name.c_str(), "number_of_reals")), 0.0);
        javaName = globalText(env, name.c_str());
    }
    ~FloorInstance() {
        JNIEnv* env = attachedEnv();
        const Floor& f = Floor::get();
        env->DeleteGlobalRef(javaName);
        jstring n = env->NewStringUTF(name.c_str());
        env->CallVoidMethod(f.sim, f.doFreeInstance, n);
        checked(env);
        env->DeleteLocalRef(n);
    }

    void cycle(JNIEnv* env, const fmi2ValueReference* inVr, const double* u, size_t nIn, double time, double* y,
               size_t nOut) {
        const Floor& f = Floor::get();
        const char* nm = name.c_str();
        // fmi2SetReal
        floorCount(env, f.sim, f, nm, "number_of_reals");
        for (size_t i = 0; i < nIn; ++i) {
            reals[inVr[i]] = u[i];
            jstring n = env->NewStringUTF(nm);
            env->CallVoidMethod(f.sim, f.setReal, n, static_cast<jint>(inVr[i]), u[i]);
            checked(env);
            env->DeleteLocalRef(n);
        }
        // fmi2DoStep
        const int in = floorCount(env, f.sim, f, nm, "number_of_inputs");
        const int out = floorCount(env, f.sim, f, nm, "number_of_outputs");
        {
            jstring n = env->NewStringUTF(nm);
            jdoubleArray inputs = env->NewDoubleArray(in);
            env->SetDoubleArrayRegion(inputs, 0, in, reals.data() + 2 * out);
            env->CallBooleanMethod(f.sim, f.doStepModel, n, time, 1e-3, inputs);
            checked(env);
            env->DeleteLocalRef(n);
            env->DeleteLocalRef(inputs);
        }
        {
            jstring n = env->NewStringUTF(nm);
            auto data = static_cast<jdoubleArray>(env->CallObjectMethod(f.sim, f.getData, n));
            checked(env);
            env->DeleteLocalRef(n);
            const jsize length = std::min<jsize>(env->GetArrayLength(data), static_cast<jsize>(reals.size()));
            env->GetDoubleArrayRegion(data, 0, length, reals.data());
            env->DeleteLocalRef(data);
        }
        // fmi2GetReal
        floorCount(env, f.sim, f, nm, "number_of_outputs");
        floorCount(env, f.sim, f, nm, "number_of_reals");
        for (size_t i = 0; i < nOut; ++i) y[i] = reals[i];
    }

    // The same Java calls with the strings made once (B').
    void cachedCycle(JNIEnv* env, const fmi2ValueReference* inVr, const double* u, size_t nIn, double time, double* y,
                     size_t nOut) {
        const Floor& f = Floor::get();
        const Keys& k = Keys::get();
        cachedCount(env, f.sim, f, javaName, k.reals);
        for (size_t i = 0; i < nIn; ++i) {
            reals[inVr[i]] = u[i];
            env->CallVoidMethod(f.sim, f.setReal, javaName, static_cast<jint>(inVr[i]), u[i]);
            checked(env);
        }
        const int in = cachedCount(env, f.sim, f, javaName, k.inputs);
        const int out = cachedCount(env, f.sim, f, javaName, k.outputs);
        {
            jdoubleArray inputs = env->NewDoubleArray(in);
            env->SetDoubleArrayRegion(inputs, 0, in, reals.data() + 2 * out);
            env->CallBooleanMethod(f.sim, f.doStepModel, javaName, time, 1e-3, inputs);
            checked(env);
            env->DeleteLocalRef(inputs);
        }
        {
            auto data = static_cast<jdoubleArray>(env->CallObjectMethod(f.sim, f.getData, javaName));
            checked(env);
            const jsize length = std::min<jsize>(env->GetArrayLength(data), static_cast<jsize>(reals.size()));
            env->GetDoubleArrayRegion(data, 0, length, reals.data());
            env->DeleteLocalRef(data);
        }
        cachedCount(env, f.sim, f, javaName, k.outputs);
        cachedCount(env, f.sim, f, javaName, k.reals);
        for (size_t i = 0; i < nOut; ++i) y[i] = reals[i];
    }

    std::string name;
    std::vector<double> reals;
    jstring javaName = nullptr; // global reference, for B'
};

// ---- the library ------------------------------------------------------------

// An instance in StateStepComplete, freed at the end of the scope.
struct LibraryInstance {
    LibraryInstance(const std::string& name, const std::string& resources) {
        c = fmi2Instantiate(name.c_str(), fmi2CoSimulation, BENCH_GUID, resources.c_str(), &callbacks, fmi2False,
                            fmi2False);
        if (!c || fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
            fmi2EnterInitializationMode(c) != fmi2OK || fmi2ExitInitializationMode(c) != fmi2OK) {
            std::abort();
        }
    }
    ~LibraryInstance() { fmi2FreeInstance(c); }
    LibraryInstance(const LibraryInstance&) = delete;
    LibraryInstance& operator=(const LibraryInstance&) = delete;

    void cycle(const fmi2ValueReference* inVr, const double* u, size_t nIn, double time,
               const fmi2ValueReference* outVr, double* y, size_t nOut) const {
        if (fmi2SetReal(c, inVr, nIn, u) != fmi2OK || fmi2DoStep(c, time, 1e-3, fmi2False) != fmi2OK ||
            fmi2GetReal(c, outVr, nOut, y) != fmi2OK) {
            std::abort();
        }
    }

    fmi2Component c = nullptr;
};

// The value references and values of a cycle with n inputs and n outputs.
struct CycleData {
    explicit CycleData(size_t n) : u(n), y(n), inVr(n), outVr(n) {
        for (size_t i = 0; i < n; ++i) {
            u[i] = 0.5 * static_cast<double>(i);
            outVr[i] = static_cast<fmi2ValueReference>(i);
            inVr[i] = static_cast<fmi2ValueReference>(2 * n + i);
        }
    }
    std::vector<double> u, y;
    std::vector<fmi2ValueReference> inVr, outVr;
};

std::string shape(size_t n, long work = 0) {
    return "n=" + std::to_string(n) + (work ? " work=" + std::to_string(work) : "");
}

// ---- the cycle beside its floor ---------------------------------------------

void BM_Cycle(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    JNIEnv* env = attachedEnv();
    LibraryInstance library("cycle", shape(n));
    FloorInstance floor("cycle-floor", shape(n));
    CycleData d(n);
    const int batch = std::max(1, static_cast<int>(256 / n));
    // The library, B and B' in a rotating order, so that none always runs
    // with a warm cache.
    double times[3] = {0, 0, 0};
    double t = 0;
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int who = (turn + k) % 3;
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < batch; ++i) {
                if (who == 0) {
                    library.cycle(d.inVr.data(), d.u.data(), n, t, d.outVr.data(), d.y.data(), n);
                } else if (who == 1) {
                    floor.cycle(env, d.inVr.data(), d.u.data(), n, t, d.y.data(), n);
                } else {
                    floor.cachedCycle(env, d.inVr.data(), d.u.data(), n, t, d.y.data(), n);
                }
                t += 1e-3;
            }
            times[who] += secondsSince(start);
            benchmark::DoNotOptimize(d.y.data());
        }
        ++turn;
    }
    const double cycles = static_cast<double>(state.iterations()) * batch;
    state.counters["library_us"] = 1e6 * times[0] / cycles;
    state.counters["floor_us"] = 1e6 * times[1] / cycles;
    state.counters["cached_floor_us"] = 1e6 * times[2] / cycles;
    state.counters["ratio"] = times[0] / times[1];
    state.counters["ratio_cached"] = times[0] / times[2];
}
BENCHMARK(BM_Cycle)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->MinTime(2.0);

// ---- the cycle on a thread the VM does not know ------------------------------

// The same library cycle on one thread, first while the VM does not know it
// (every exported call attaches and detaches), then attached by the host.
void BM_CycleOnUnknownThread(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    attachedEnv();
    LibraryInstance library("unknown", shape(n));
    CycleData d(n);
    constexpr int batch = 50;
    double unknownTime = 0;
    double attachedTime = 0;
    for (auto _ : state) {
        std::thread worker([&] {
            Clock::time_point start = Clock::now();
            for (int i = 0; i < batch; ++i) library.cycle(d.inVr.data(), d.u.data(), n, 0, d.outVr.data(), d.y.data(), n);
            unknownTime += secondsSince(start);
            JNIEnv* env = nullptr;
            vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
            start = Clock::now();
            for (int i = 0; i < batch; ++i) library.cycle(d.inVr.data(), d.u.data(), n, 0, d.outVr.data(), d.y.data(), n);
            attachedTime += secondsSince(start);
            vm()->DetachCurrentThread();
        });
        worker.join();
    }
    const double cycles = static_cast<double>(state.iterations()) * batch;
    state.counters["unknown_us"] = 1e6 * unknownTime / cycles;
    state.counters["attached_us"] = 1e6 * attachedTime / cycles;
    // Three exported calls per cycle, each attaching and detaching once.
    state.counters["attach_detach_us"] = 1e6 * (unknownTime - attachedTime) / cycles / 3;
}
BENCHMARK(BM_CycleOnUnknownThread)->Arg(1)->Arg(100)->MinTime(1.0);

// ---- instantiation and release beside their five Java calls -----------------

// A host allocator that costs next to nothing: zeroed blocks from a fixed
// set, given back to a free list. Beside std::calloc and std::free it shows
// how much of fmi2Instantiate and fmi2FreeInstance is the host's allocator
// (the library makes the same eight allocations either way).
namespace cheap {
constexpr size_t blockSize = 512;
constexpr int blockCount = 16;
alignas(16) unsigned char blocks[blockCount][blockSize];
void* freeList[blockCount];
int freeCount = 0;

void* allocate(size_t count, size_t size) {
    if (freeCount == 0 || count * size > blockSize) std::abort(); // the benchmark's instances fit
    void* block = freeList[--freeCount];
    std::memset(block, 0, count * size);
    return block;
}
void release(void* block) { freeList[freeCount++] = block; }

const fmi2CallbackFunctions callbacks = {quietLogger, allocate, release, nullptr, nullptr};
void reset() {
    for (freeCount = 0; freeCount < blockCount; ++freeCount) freeList[freeCount] = blocks[freeCount];
}
} // namespace cheap

// What instantiation and release must do beyond the five Java calls, made
// directly: the host allocations and releases that FMI and the record's
// layout ask for (eight, in the library's order and sizes), one acquisition
// per exported call as a host-attached thread pays it (the VM query, GetEnv,
// the check for an exception the host left pending; the class found once is
// used as it is), the instance name held as one global string and the
// simulation object as a global reference. No lock, no record filled, no argument
// checked: a lower bound for any library that keeps that contract.
struct ObligedInstance {
    void* blocks[8];
    jstring name;
    jobject sim;
};

void obligedAcquisition(JNIEnv* env) {
    jsize count = 0;
    JavaVM* vms[1] = {};
    if (JNI_GetCreatedJavaVMs(vms, 1, &count) != JNI_OK || count < 1) std::abort();
    void* found = nullptr;
    if (vms[0]->GetEnv(&found, JNI_VERSION_1_8) != JNI_OK) std::abort();
    checked(env);
}

// The JVMTI environment of the frame query, made once.
jvmtiEnv* frameQueryEnv() {
    static jvmtiEnv* const ti = [] {
        void* found = nullptr;
        if (vm()->GetEnv(&found, JVMTI_VERSION_1_2) != JNI_OK) std::abort();
        return static_cast<jvmtiEnv*>(found);
    }();
    return ti;
}

// What create() needs beyond the bound when the class must be the one
// FindClass would answer in the caller's context: one query of the calling
// thread's top Java frame (none on a thread the host attached).
void frameQuery() {
    jvmtiFrameInfo top{};
    jint frames = 0;
    if (frameQueryEnv()->GetStackTrace(nullptr, 0, 1, &top, &frames) != JVMTI_ERROR_NONE) std::abort();
    benchmark::DoNotOptimize(frames);
}

void obligedInstantiate(JNIEnv* env, const Floor& f, ObligedInstance& o, const char* name, const char* guid,
                        bool queryFrame) {
    obligedAcquisition(env);
    if (queryFrame) frameQuery();
    jstring local = env->NewStringUTF(name);
    o.name = static_cast<jstring>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    jobject created = env->CallStaticObjectMethod(f.simClass, f.create);
    checked(env);
    o.sim = env->NewGlobalRef(created);
    env->CallBooleanMethod(created, f.doInitConnection);
    checked(env);
    jstring r = env->NewStringUTF("n=10");
    env->CallBooleanMethod(created, f.doInstantiate, o.name, r);
    checked(env);
    env->DeleteLocalRef(r);
    o.blocks[0] = std::calloc(1, sizeof(ComponentRecord));
    jstring k = env->NewStringUTF("number_of_reals");
    auto text = static_cast<jstring>(env->CallObjectMethod(created, f.getProp, o.name, k));
    checked(env);
    env->DeleteLocalRef(k);
    jchar digits[20] = {};
    const jsize length = std::min<jsize>(env->GetStringLength(text), 20);
    env->GetStringRegion(text, 0, length, digits);
    env->DeleteLocalRef(text);
    env->DeleteLocalRef(created);
    size_t reals = 0;
    for (jsize i = 0; i < length && digits[i] >= '0' && digits[i] <= '9'; ++i) reals = reals * 10 + (digits[i] - '0');
    o.blocks[1] = std::calloc(reals, sizeof(fmi2Real));
    o.blocks[2] = std::calloc(0, sizeof(fmi2Integer));
    o.blocks[3] = std::calloc(0, sizeof(fmi2Boolean));
    o.blocks[4] = std::calloc(0, sizeof(fmi2String));
    o.blocks[5] = std::calloc(1, sizeof(fmi2Boolean));
    o.blocks[6] = std::calloc(std::strlen(name) + 1, 1);
    o.blocks[7] = std::calloc(std::strlen(guid) + 1, 1);
    std::memcpy(o.blocks[6], name, std::strlen(name) + 1);
    std::memcpy(o.blocks[7], guid, std::strlen(guid) + 1);
}

void obligedFree(JNIEnv* env, const Floor& f, ObligedInstance& o) {
    obligedAcquisition(env);
    env->CallVoidMethod(o.sim, f.doFreeInstance, o.name);
    checked(env);
    env->DeleteGlobalRef(o.name);
    env->DeleteGlobalRef(o.sim);
    for (int i = 1; i < 8; ++i) std::free(o.blocks[i]);
    std::free(o.blocks[0]);
}

void BM_InstantiateAndFree(benchmark::State& state) {
    JNIEnv* env = attachedEnv();
    const Floor& f = Floor::get();
    cheap::reset();
    constexpr int batch = 50;
    double libraryTime = 0;
    double cheapAllocTime = 0;
    double floorTime = 0;
    double obligedTime = 0;
    double exactObligedTime = 0;
    // The bound's rounds, with or without the frame query; their seconds.
    const auto obligedRounds = [&](bool queryFrame) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            ObligedInstance o{};
            obligedInstantiate(env, f, o, "lifetime", BENCH_GUID, queryFrame);
            obligedFree(env, f, o);
        }
        return secondsSince(start);
    };
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            fmi2Component c =
                fmi2Instantiate("lifetime", fmi2CoSimulation, BENCH_GUID, "n=10", &callbacks, fmi2False, fmi2False);
            if (!c) std::abort();
            fmi2FreeInstance(c);
        }
        libraryTime += secondsSince(start);

        start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            fmi2Component c = fmi2Instantiate("lifetime", fmi2CoSimulation, BENCH_GUID, "n=10", &cheap::callbacks,
                                              fmi2False, fmi2False);
            if (!c) std::abort();
            fmi2FreeInstance(c);
        }
        cheapAllocTime += secondsSince(start);

        start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            jobject sim = env->CallStaticObjectMethod(f.simClass, f.create);
            checked(env);
            env->CallBooleanMethod(sim, f.doInitConnection);
            checked(env);
            jstring n = env->NewStringUTF("lifetime-floor");
            jstring r = env->NewStringUTF("n=10");
            env->CallBooleanMethod(sim, f.doInstantiate, n, r);
            checked(env);
            env->DeleteLocalRef(n);
            env->DeleteLocalRef(r);
            benchmark::DoNotOptimize(floorCount(env, sim, f, "lifetime-floor", "number_of_reals"));
            n = env->NewStringUTF("lifetime-floor");
            env->CallVoidMethod(sim, f.doFreeInstance, n);
            checked(env);
            env->DeleteLocalRef(n);
            env->DeleteLocalRef(sim);
        }
        floorTime += secondsSince(start);

        obligedTime += obligedRounds(false);
        exactObligedTime += obligedRounds(true);
    }
    const double rounds = static_cast<double>(state.iterations()) * batch;
    state.counters["library_us"] = 1e6 * libraryTime / rounds;
    state.counters["floor_us"] = 1e6 * floorTime / rounds;
    state.counters["ratio"] = libraryTime / floorTime;
    state.counters["library_cheap_alloc_us"] = 1e6 * cheapAllocTime / rounds;
    state.counters["ratio_cheap_alloc"] = cheapAllocTime / floorTime;
    state.counters["obliged_us"] = 1e6 * obligedTime / rounds;
    state.counters["obliged_ratio"] = obligedTime / floorTime;
    state.counters["library_over_obliged"] = libraryTime / obligedTime;
    state.counters["exact_obliged_ratio"] = exactObligedTime / floorTime;
    state.counters["library_over_exact_obliged"] = libraryTime / exactObligedTime;
}
BENCHMARK(BM_InstantiateAndFree)->MinTime(2.0);

// ---- N instances on N host threads --------------------------------------------

// Each thread, attached by the host, steps its own instance. The work case:
// 10 inputs, 10 outputs and a fixed amount of Java work per step (about
// 40 us). The tiny case: 1 input, 1 output and no work, about 2 us per step,
// where the library's own cost and any lock it shares show. One thread
// alone, then all N at once, in every iteration; the ratio is the throughput
// of N threads over N times that of one.
struct StepCase {
    size_t n;
    long work;
    int cyclesPerThread;
};
constexpr StepCase workSteps{10, 20000, 1000};
constexpr StepCase tinySteps{1, 0, 20000};

// Runs step(k, i) for i < cycles on threads k < count, all attached by the
// host before the clock starts; the time from the start to the last
// thread's end.
template <typename Step>
double runThreads(size_t count, int cycles, const Step& step) {
    std::atomic<bool> go{false};
    std::atomic<size_t> ready{0};
    std::vector<Clock::time_point> finished(count);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < count; ++k) {
        threads.emplace_back([&, k] {
            JNIEnv* env = nullptr;
            JavaVMAttachArgs args{JNI_VERSION_1_8, const_cast<char*>("bench-pool"), nullptr};
            vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
            ++ready;
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < cycles; ++i) step(env, k, i);
            finished[k] = Clock::now();
            vm()->DetachCurrentThread();
        });
    }
    while (ready.load() < count) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread& t : threads) t.join();
    const Clock::time_point last = *std::max_element(finished.begin(), finished.end());
    return std::chrono::duration<double>(last - start).count();
}

template <typename Step>
void measureThroughput(benchmark::State& state, size_t threads, int cycles, const Step& step) {
    double singleTime = 0;
    double allTime = 0;
    for (auto _ : state) {
        const double single = runThreads(1, cycles, step);
        const double all = runThreads(threads, cycles, step);
        singleTime += single;
        allTime += all;
        state.SetIterationTime(all);
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["steps_per_s"] = static_cast<double>(threads) * cycles * rounds / allTime;
    state.counters["single_steps_per_s"] = cycles * rounds / singleTime;
    // Throughput(N) / (N x throughput(1)).
    state.counters["ratio"] = singleTime / allTime;
}

void libraryThroughput(benchmark::State& state, const StepCase& c) {
    const size_t threads = static_cast<size_t>(state.range(0));
    attachedEnv();
    std::vector<std::unique_ptr<LibraryInstance>> instances;
    for (size_t k = 0; k < threads; ++k) {
        instances.push_back(std::make_unique<LibraryInstance>("pool" + std::to_string(k), shape(c.n, c.work)));
    }
    const CycleData d(c.n);
    measureThroughput(state, threads, c.cyclesPerThread, [&](JNIEnv*, size_t k, int i) {
        double y[10];
        instances[k]->cycle(d.inVr.data(), d.u.data(), c.n, i * 1e-3, d.outVr.data(), y, c.n);
    });
}

// The same steps through the floor's direct calls: how far the machine and
// the VM themselves let N threads scale.
void floorThroughput(benchmark::State& state, const StepCase& c) {
    const size_t threads = static_cast<size_t>(state.range(0));
    attachedEnv();
    std::vector<std::unique_ptr<FloorInstance>> instances;
    for (size_t k = 0; k < threads; ++k) {
        instances.push_back(std::make_unique<FloorInstance>("floor-pool" + std::to_string(k), shape(c.n, c.work)));
    }
    const CycleData d(c.n);
    measureThroughput(state, threads, c.cyclesPerThread, [&](JNIEnv* env, size_t k, int i) {
        double y[10];
        instances[k]->cycle(env, d.inVr.data(), d.u.data(), c.n, i * 1e-3, y, c.n);
    });
}

void BM_Throughput(benchmark::State& state) { libraryThroughput(state, workSteps); }
void BM_ThroughputFloor(benchmark::State& state) { floorThroughput(state, workSteps); }
void BM_ThroughputTiny(benchmark::State& state) { libraryThroughput(state, tinySteps); }
void BM_ThroughputTinyFloor(benchmark::State& state) { floorThroughput(state, tinySteps); }

// N = 1, 2, 4, 8 and the machine's cores.
void threadCounts(benchmark::internal::Benchmark* b) {
    const long cores = static_cast<long>(std::thread::hardware_concurrency());
    for (long n : {1L, 2L, 4L, 8L}) b->Arg(n);
    if (cores > 8) b->Arg(cores);
}
BENCHMARK(BM_Throughput)->Apply(threadCounts)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ThroughputFloor)->Apply(threadCounts)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ThroughputTiny)->Apply(threadCounts)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_ThroughputTinyFloor)->Apply(threadCounts)->UseManualTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    vm();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
