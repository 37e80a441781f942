// Several instances called on several host threads at once, against the Java
// side as it ships (bvfmu-java.jar) with a small model: a host that steps its
// instances from a thread pool. Some threads are attached to the VM by the
// host, some are unknown to it. The VM runs with -Xcheck:jni; any warning it
// prints fails the test. The same test runs under ThreadSanitizer (the tsan
// preset).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fmi2Functions.h"
#include "java_threads.h"
#include "vm_output.h"

#ifndef BVFMU_TEST_CLASS_PATH
#error "BVFMU_TEST_CLASS_PATH must name bvfmu-java.jar and the model's jar"
#endif

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Set once by main before the tests run and only read afterwards, which is why the threads can
// share it without a lock; the same holds for resourceFolder.
JavaVM* theVm = nullptr;
std::string resourceFolder; // holds model.properties naming the model class

// One host thread's logger: the callbacks' componentEnvironment points at it,
// so no two threads share one.
struct ThreadLog {
    std::vector<std::string> lines;
};

// Stores a message as "name status: text" with the status as its number, so an error of churn0-0
// starts with "churn0-0 3: ". The category is left out.
void logger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status, fmi2String,
            fmi2String message, ...) {
    char text[2048];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    static_cast<ThreadLog*>(environment)->lines.push_back(std::string(instanceName ? instanceName : "?") + " " +
                                                           std::to_string(static_cast<int>(status)) + ": " + text);
}

struct Host {
    ThreadLog log;
    // The last member points into this same object, so a copied or moved Host would go on logging
    // into the old one. The vectors of hosts are therefore given their size once and never grown.
    fmi2CallbackFunctions callbacks{logger, std::calloc, std::free, nullptr, &log};
};

// The model's layout: outputs 0 and 1, their copy 2 and 3, inputs 4 to 6.
const fmi2ValueReference inputRefs[] = {4, 5, 6};
const fmi2ValueReference outputRefs[] = {0, 1};

struct InstanceRun {
    bool ok = false;
    // Two values per step, so step k sits at 2k and 2k + 1. A run that fails keeps the steps
    // before the failure.
    std::vector<double> outputs; // both outputs after every step
    std::string failure;
};

// One instance from instantiation to release, with inputs of its own.
InstanceRun runInstance(Host& host, const std::string& name, int seed, int steps) {
    // All calls are made on the calling thread, from instantiation to release, and each path that
    // has a component frees it before returning.
    InstanceRun run;
    fmi2Component c =
        fmi2Instantiate(name.c_str(), fmi2CoSimulation, BVFMU_TEST_GUID, resourceFolder.c_str(), &host.callbacks,
                        fmi2False, fmi2False);
    if (!c) {
        run.failure = name + ": fmi2Instantiate failed";
        return run;
    }
    const double h = 0.01;
    // The || chain keeps the order FMI asks for and stops at the first call that does not return
    // fmi2OK, so a warning also counts as a failure.
    if (fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
        fmi2EnterInitializationMode(c) != fmi2OK || fmi2ExitInitializationMode(c) != fmi2OK) {
        run.failure = name + ": initialization failed";
        fmi2FreeInstance(c);
        return run;
    }
    run.outputs.reserve(2 * static_cast<size_t>(steps));
    for (int k = 0; k < steps; ++k) {
        // The inputs depend on nothing but seed and k, so two runs with the same seed must give
        // the same outputs. Seed 1 at k = 8 gives 1.5, 0.5 and 0.1. With seed 0 the second input
        // stays 0 and the last divisor is still at least 1.
        const double u[] = {seed + 0.5 * (k % 7), 0.25 * seed * (k % 3), 1.0 / (1 + k % 11 + seed)};
        double y[2] = {0, 0};
        // The inputs are set before the step and the outputs read after it. The time is k * h and
        // not a running sum, so no rounding error piles up over 10000 steps.
        if (fmi2SetReal(c, inputRefs, 3, u) != fmi2OK || fmi2DoStep(c, k * h, h, fmi2True) != fmi2OK ||
            fmi2GetReal(c, outputRefs, 2, y) != fmi2OK) {
            run.failure = name + ": step " + std::to_string(k) + " failed";
            fmi2FreeInstance(c);
            return run;
        }
        run.outputs.push_back(y[0]);
        run.outputs.push_back(y[1]);
    }
    run.ok = fmi2Terminate(c) == fmi2OK;
    fmi2FreeInstance(c);
    return run;
}

// A hostAttached thread attaches itself before its work and must still be attached after it. An
// unknown one does not attach, so the library has to enter the VM for it and leave it detached
// again.
enum class ThreadKind { hostAttached, unknown };

// Runs fn on a new thread of that kind; for an unknown thread, whether the
// VM still did not know it afterwards.
std::thread startThread(ThreadKind kind, std::function<void()> fn, std::atomic<int>& leftAttached) {
    // fn moves into the thread, but the counter is captured by reference and must outlive it; the
    // tests join their threads before the counter goes out of scope.
    return std::thread([kind, fn = std::move(fn), &leftAttached] {
        JNIEnv* env = nullptr;
        if (kind == ThreadKind::hostAttached) {
            JavaVMAttachArgs args{JNI_VERSION_1_8, const_cast<char*>("host-pool"), nullptr};
            // Going on would run the work on a thread of the wrong kind, and the thread has no way
            // to hand back a failure.
            if (theVm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK) std::abort();
        }
        fn();
        void* now = nullptr;
        // GetEnv only asks and does not attach, so it shows the state in which fn left the thread.
        const bool attached = theVm->GetEnv(&now, JNI_VERSION_1_8) == JNI_OK;
        if (kind == ThreadKind::hostAttached) {
            if (!attached) ++leftAttached; // the library detached the host's thread
            if (attached) theVm->DetachCurrentThread();
        } else if (attached) {
            // Counted first and then detached, since a thread has to leave the VM before it ends.
            ++leftAttached;
            theVm->DetachCurrentThread();
        }
    });
}

// Results and counters are read only after this. An ASSERT that returned with a joinable
// std::thread still in the vector would terminate the process.
void joinAll(std::vector<std::thread>& threads) {
    for (std::thread& t : threads) t.join();
}

TEST(Parallel, EightInstancesOnEightHostThreadsGiveExactlyTheirSingleThreadOutputs) {
    constexpr int instances = 8;
    constexpr int steps = 10000;
    const size_t mark = vmOutput::mark();

    // The runs to compare with, made one after another on the main thread, which is attached
    // because it created the VM. One mainHost serves them all as they do not overlap.
    std::vector<InstanceRun> alone(instances);
    Host mainHost;
    for (int i = 0; i < instances; ++i) alone[i] = runInstance(mainHost, "alone" + std::to_string(i), i, steps);

    // Results and hosts have their full size before a thread starts, and thread i touches only
    // element i, so no lock is needed and no element moves.
    std::vector<InstanceRun> together(instances);
    std::vector<Host> hosts(instances);
    std::atomic<int> wrongAttachment{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < instances; ++i) {
        threads.push_back(startThread(
            ThreadKind::hostAttached,
            [&, i] { together[i] = runInstance(hosts[i], "together" + std::to_string(i), i, steps); },
            wrongAttachment));
    }
    joinAll(threads);

    for (int i = 0; i < instances; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        ASSERT_TRUE(alone[i].ok) << alone[i].failure;
        ASSERT_TRUE(together[i].ok) << together[i].failure;
        ASSERT_EQ(together[i].outputs.size(), 2u * steps);
        // Bit for bit: the same doubles in the same order.
        EXPECT_TRUE(together[i].outputs == alone[i].outputs);
        // Guards the comparison itself: if all instances gave the same outputs, mixing two of them
        // up would go unnoticed.
        if (i > 0) {
            EXPECT_FALSE(alone[i].outputs == alone[0].outputs) << "the instances' inputs differ";
        }
    }
    EXPECT_EQ(wrongAttachment.load(), 0) << "a host thread lost its attachment";
    EXPECT_THAT(vmOutput::jniWarningsSince(mark), IsEmpty());
}

// Threads of both kinds at once: some step long-lived instances, others
// instantiate and free short-lived ones all the time (each connection
// replaces the simulation object's reference, each release of the last live
// instance deletes it) and make failing calls, whose logged reason must be
// their own. Every stepping instance still gives its single-thread outputs.
TEST(Parallel, HostAttachedAndUnknownThreadsWithInstancesComingAndGoing) {
    // Ten threads, five of each kind: steppers 0, 2 and 4 and churners 1 and 3 are attached, the
    // others unknown. Hosts and wrongReasons 0 to 5 belong to the steppers, 6 to 9 to the
    // churners.
    constexpr int stepping = 6;
    constexpr int churning = 4;
    constexpr int steps = 600;
    constexpr int rounds = 40;
    const size_t mark = vmOutput::mark();

    std::vector<InstanceRun> alone(stepping);
    Host mainHost;
    for (int i = 0; i < stepping; ++i) alone[i] = runInstance(mainHost, "solo" + std::to_string(i), 10 + i, steps);

    std::vector<InstanceRun> together(stepping);
    std::vector<Host> hosts(stepping + churning);
    std::vector<std::vector<std::string>> wrongReasons(stepping + churning);
    std::atomic<int> wrongAttachment{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < stepping; ++i) {
        const ThreadKind kind = i % 2 == 0 ? ThreadKind::hostAttached : ThreadKind::unknown;
        threads.push_back(startThread(
            kind,
            [&, i] {
                const std::string name = "stepper" + std::to_string(i);
                together[i] = runInstance(hosts[i], name, 10 + i, steps);
                // A failing step logs the Java side's reason for this instance.
                Host& host = hosts[i];
                fmi2Component c = fmi2Instantiate(name.c_str(), fmi2CoSimulation, BVFMU_TEST_GUID,
                                                  resourceFolder.c_str(), &host.callbacks, fmi2False, fmi2False);
                if (!c) return;
                fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
                fmi2EnterInitializationMode(c);
                fmi2ExitInitializationMode(c);
                // The NaN in the first input is what makes the next step fail with a reason from
                // the Java side.
                const double nan[] = {std::numeric_limits<double>::quiet_NaN(), 0, 0};
                fmi2SetReal(c, inputRefs, 3, nan);
                // Drops whatever the setup logged, so that the step has to account for exactly one
                // line.
                host.log.lines.clear();
                if (fmi2DoStep(c, 0.0, 0.01, fmi2True) != fmi2Error || host.log.lines.size() != 1 ||
                    host.log.lines[0].find("of instance '" + name + "'") == std::string::npos) {
                    wrongReasons[i] = host.log.lines;
                    // An empty entry counts as success in the checks at the end, so a failure that
                    // logged nothing needs a text of its own.
                    if (wrongReasons[i].empty()) wrongReasons[i].push_back("(no reason logged)");
                }
                fmi2FreeInstance(c);
            },
            wrongAttachment));
    }
    for (int j = 0; j < churning; ++j) {
        const ThreadKind kind = j % 2 == 0 ? ThreadKind::unknown : ThreadKind::hostAttached;
        threads.push_back(startThread(
            kind,
            [&, j] {
                Host& host = hosts[stepping + j];
                for (int round = 0; round < rounds; ++round) {
                    const std::string name = "churn" + std::to_string(j) + "-" + std::to_string(round);
                    fmi2Component c = fmi2Instantiate(name.c_str(), fmi2CoSimulation, BVFMU_TEST_GUID,
                                                      resourceFolder.c_str(), &host.callbacks, fmi2False, fmi2False);
                    if (c) fmi2FreeInstance(c);
                    // A folder without the model: the reason names this instance.
                    const std::string missing = resourceFolder + "/missing-" + name;
                    host.log.lines.clear();
                    fmi2Component bad = fmi2Instantiate(name.c_str(), fmi2CoSimulation, BVFMU_TEST_GUID,
                                                        missing.c_str(), &host.callbacks, fmi2False, fmi2False);
                    // A failed instantiation is expected to log two lines, the second with the
                    // reason. The closing quote matters in the search: 'churn0-1' does not match
                    // inside 'churn0-10'.
                    if (bad || host.log.lines.size() != 2 ||
                        host.log.lines[1].find("of instance '" + name + "'") == std::string::npos) {
                        // The first wrong round ends this thread, so a later round cannot
                        // overwrite its lines.
                        wrongReasons[stepping + j] = host.log.lines;
                        if (bad) fmi2FreeInstance(bad);
                        return;
                    }
                }
            },
            wrongAttachment));
    }
    joinAll(threads);

    for (int i = 0; i < stepping; ++i) {
        SCOPED_TRACE("stepping instance " + std::to_string(i));
        ASSERT_TRUE(alone[i].ok) << alone[i].failure;
        ASSERT_TRUE(together[i].ok) << together[i].failure;
        EXPECT_TRUE(together[i].outputs == alone[i].outputs);
    }
    for (size_t k = 0; k < wrongReasons.size(); ++k) {
        EXPECT_THAT(wrongReasons[k], IsEmpty()) << "thread " << k << " logged another reason than its own";
    }
    EXPECT_EQ(wrongAttachment.load(), 0) << "a thread was left attached, or a host thread detached";
    EXPECT_THAT(vmOutput::jniWarningsSince(mark), IsEmpty());
}

// Threads that fail their instantiations at the same moments, round after
// round: each failure's reason must name its own instance. A reason kept for
// the whole process instead of per thread shows here as another thread's.
TEST(Parallel, FailuresAtTheSameMomentEachLogTheirOwnReason) {
    constexpr int threadCount = 4;
    constexpr int rounds = 2000;
    std::atomic<int> wrongAttachment{0};
    // A barrier without a reset, because the count only grows: round 0 waits for 4 arrivals, round
    // 1 for 8, the last for 8000. A thread cannot arrive twice in one round, as it waits in
    // between.
    std::atomic<int> arrived{0};
    std::vector<Host> hosts(threadCount);
    std::vector<std::vector<std::string>> wrongReasons(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.push_back(startThread(
            ThreadKind::hostAttached,
            [&, t] {
                Host& host = hosts[t];
                // This loop has no early exit. A thread that left would keep the arrivals below
                // the next threshold and the others would spin forever.
                for (int round = 0; round < rounds; ++round) {
                    // All threads start the round together.
                    arrived.fetch_add(1);
                    while (arrived.load() < threadCount * (round + 1)) std::this_thread::yield();
                    const std::string name = "rival" + std::to_string(t) + "-" + std::to_string(round);
                    const std::string missing = resourceFolder + "/missing-" + name;
                    host.log.lines.clear();
                    fmi2Component bad = fmi2Instantiate(name.c_str(), fmi2CoSimulation, BVFMU_TEST_GUID,
                                                        missing.c_str(), &host.callbacks, fmi2False, fmi2False);
                    if (bad) fmi2FreeInstance(bad);
                    if (bad || host.log.lines.size() != 2 ||
                        host.log.lines[1].find("of instance '" + name + "'") == std::string::npos) {
                        if (wrongReasons[t].empty()) wrongReasons[t] = host.log.lines;
                    }
                }
            },
            wrongAttachment));
    }
    joinAll(threads);
    for (int t = 0; t < threadCount; ++t) {
        EXPECT_THAT(wrongReasons[t], IsEmpty()) << "thread " << t << " logged another reason than its own";
    }
    EXPECT_EQ(wrongAttachment.load(), 0);
}

// Java threads, as an importer written in Java calls the library through a
// native shim (tests/javahost), step long-lived instances and instantiate
// and free short-lived ones, while host threads step theirs: every stepping
// instance still gives its single-thread outputs.
TEST(Parallel, JavaThreadsAndHostThreadsWithInstancesComingAndGoing) {
    constexpr int javaStepping = 4;
    constexpr int javaChurning = 2;
    constexpr int hostStepping = 2;
    constexpr int stepping = javaStepping + hostStepping;
    constexpr int steps = 600;
    constexpr int rounds = 40;
    const size_t mark = vmOutput::mark();
    JNIEnv* env = nullptr;
    ASSERT_EQ(theVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8), JNI_OK);
    std::string why;
    const jclass shim = javaThreads::loadShim(env, BVFMU_TEST_SHIM_JAR, javaThreads::Loader::delegating, why);
    ASSERT_NE(shim, nullptr) << why;

    std::vector<InstanceRun> alone(stepping);
    Host mainHost;
    for (int i = 0; i < stepping; ++i) alone[i] = runInstance(mainHost, "single" + std::to_string(i), 20 + i, steps);

    std::vector<InstanceRun> together(stepping);
    // Hosts 0 to 3 go to the Java steppers, 4 and 5 to the host steppers, 6 and 7 to the Java
    // churners.
    std::vector<Host> hosts(stepping + javaChurning);
    std::vector<std::string> churnFailures(javaChurning);
    // The tasks capture the vectors above by reference and their results are read soon after, so
    // runOnJavaThreads must not return before they have finished.
    std::vector<std::function<void()>> javaTasks;
    for (int i = 0; i < javaStepping; ++i) {
        javaTasks.push_back([&, i] { together[i] = runInstance(hosts[i], "java" + std::to_string(i), 20 + i, steps); });
    }
    for (int j = 0; j < javaChurning; ++j) {
        javaTasks.push_back([&, j] {
            for (int round = 0; round < rounds; ++round) {
                const std::string name = "javachurn" + std::to_string(j) + "-" + std::to_string(round);
                fmi2Component c = fmi2Instantiate(name.c_str(), fmi2CoSimulation, BVFMU_TEST_GUID,
                                                  resourceFolder.c_str(), &hosts[stepping + j].callbacks, fmi2False,
                                                  fmi2False);
                if (!c) {
                    churnFailures[j] = name + ": fmi2Instantiate failed";
                    return;
                }
                fmi2FreeInstance(c);
            }
        });
    }
    // Counts host threads only; Java threads belong to the VM and stay attached for as long as
    // they run.
    std::atomic<int> wrongAttachment{0};
    std::vector<std::thread> hostThreads;
    for (int i = javaStepping; i < stepping; ++i) {
        hostThreads.push_back(startThread(
            ThreadKind::hostAttached,
            [&, i] { together[i] = runInstance(hosts[i], "host" + std::to_string(i), 20 + i, steps); },
            wrongAttachment));
    }
    // The host threads are started before the Java ones, so that both kinds overlap. javaRan is
    // checked only after the join and the release of the shim, so a failing ASSERT leaves neither
    // behind.
    const bool javaRan = javaThreads::runOnJavaThreads(env, shim, javaTasks);
    joinAll(hostThreads);
    env->DeleteGlobalRef(shim);

    ASSERT_TRUE(javaRan);
    for (int i = 0; i < stepping; ++i) {
        SCOPED_TRACE("stepping instance " + std::to_string(i));
        ASSERT_TRUE(alone[i].ok) << alone[i].failure;
        ASSERT_TRUE(together[i].ok) << together[i].failure;
        EXPECT_TRUE(together[i].outputs == alone[i].outputs);
    }
    for (const std::string& failure : churnFailures) EXPECT_EQ(failure, "");
    EXPECT_EQ(wrongAttachment.load(), 0);
    EXPECT_THAT(vmOutput::jniWarningsSince(mark), IsEmpty());
}

std::string makeResourceFolder() {
    // A writable array, because mkdtemp replaces the six X in place; folder then holds the real
    // path. On failure the empty string tells main to give up.
    char folder[] = "/tmp/bvfmu-parallel-XXXXXX";
    if (!mkdtemp(folder)) return {};
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the folder is handed to the library.
    std::ofstream(std::string(folder) + "/model.properties") << "model.class=brivat.vantrel.testmodels.Recurrence\n";
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    resourceFolder = makeResourceFolder();
    if (resourceFolder.empty()) {
        std::fprintf(stderr, "parallel tests: no temporary folder\n");
        return 2;
    }
    std::vector<JavaVMOption> options(3);
    options[0].optionString = const_cast<char*>("-Xcheck:jni");
    options[1].optionString = const_cast<char*>("-Djava.class.path=" BVFMU_TEST_CLASS_PATH);
    // The hook passes the VM's output to the test, where jniWarningsSince looks for what
    // -Xcheck:jni printed.
    options[2] = vmOutput::hookOption();
    // The empty braces leave ignoreUnrecognized at JNI_FALSE, so an option the VM does not know
    // makes the creation fail instead of being dropped.
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&theVm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        std::fprintf(stderr, "parallel tests: JNI_CreateJavaVM failed\n");
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    // rmdir removes only an empty folder, so the file has to go first.
    std::remove((resourceFolder + "/model.properties").c_str());
    rmdir(resourceFolder.c_str());
    return result;
}
