// Calls from Java threads, as an importer written in Java makes them through
// a native shim (tests/javahost): the library finds the simulation class as
// FindClass finds it there, through the loader of the shim's class, and
// keeps it per caller context; a thread with no Java frames finds the
// system class loader's. A second BrivatSim in a class loader that sees no
// other shows in the outputs which class a call reached.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "java_threads.h"
#include "jni_recorder.h"
#include "test_host.h"
#include "thread_runner.h"

#ifndef BVFMU_TEST_SHIM_JAR
#error "BVFMU_TEST_SHIM_JAR must name the Java host's shim jar"
#endif

namespace {

using javaThreads::Loader;

// The first output after two steps: 1 from the test double (its default
// data), 44 from the isolated loader's class (42 plus its steps).
constexpr double fromTestDouble = 1.0;
constexpr double fromIsolatedClass = 44.0;

struct Life {
    double output = -1;
    std::string failure;
};

// One instance from instantiation to release on the calling thread.
Life live(const char* name) {
    Life life;
    FmuHost host;
    fmi2Component c = host.instantiate(InstantiateArgs().name(name));
    if (!c) {
        life.failure = std::string(name) + ": fmi2Instantiate failed";
        return life;
    }
    const fmi2ValueReference out[] = {0};
    if (fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
        fmi2EnterInitializationMode(c) != fmi2OK || fmi2ExitInitializationMode(c) != fmi2OK ||
        fmi2DoStep(c, 0.0, 0.1, fmi2True) != fmi2OK || fmi2DoStep(c, 0.1, 0.1, fmi2True) != fmi2OK ||
        fmi2GetReal(c, out, 1, &life.output) != fmi2OK) {
        life.failure = std::string(name) + ": a call failed";
    }
    fmi2FreeInstance(c);
    return life;
}

struct Shims {
    jclass delegating = nullptr;
    jclass isolated = nullptr;
    std::string why;

    Shims() {
        JNIEnv* env = testHost::env();
        delegating = javaThreads::loadShim(env, BVFMU_TEST_SHIM_JAR, Loader::delegating, why);
        if (delegating) isolated = javaThreads::loadShim(env, BVFMU_TEST_ISOLATED_SHIM_JAR, Loader::isolated, why);
    }
    ~Shims() {
        JNIEnv* env = testHost::env();
        if (delegating) env->DeleteGlobalRef(delegating);
        if (isolated) env->DeleteGlobalRef(isolated);
    }
    bool ready() const { return delegating && isolated; }
};

// Runs fn on one Java thread that shim starts.
bool onJavaThread(jclass shim, const std::function<void()>& fn) {
    return javaThreads::runOnJavaThreads(testHost::env(), shim, {fn});
}

} // namespace

// In this order, so that each context's kept answer is asked again after
// another context's: a cache shared by all threads, or one per thread, gives
// some row the other class.
TEST(JavaThreads, EveryCallerContextReachesTheClassItsOwnLoaderFinds) {
    releaseSimulationObject();
    const Shims shims;
    ASSERT_TRUE(shims.ready()) << shims.why;

    struct Row {
        const char* what;
        std::function<bool(std::vector<Life>&)> run;
        std::vector<double> outputs;
    };
    const auto javaThread = [](jclass shim, const char* name) {
        return [shim, name](std::vector<Life>& lives) {
            return onJavaThread(shim, [&] { lives.push_back(live(name)); });
        };
    };
    const Row rows[] = {
        {"a Java thread below the isolated loader's shim", javaThread(shims.isolated, "iso1"), {fromIsolatedClass}},
        {"the host's main thread", [](std::vector<Life>& lives) { lives.push_back(live("main1")); return true; },
         {fromTestDouble}},
        {"a Java thread below the delegating loader's shim", javaThread(shims.delegating, "del1"), {fromTestDouble}},
        {"the isolated loader's shim again", javaThread(shims.isolated, "iso2"), {fromIsolatedClass}},
        {"one Java thread below both shims in turn",
         [&](std::vector<Life>& lives) {
             return onJavaThread(shims.isolated, [&] {
                 javaThreads::runBelow(testHost::env(), shims.delegating, [&] { lives.push_back(live("both1")); });
                 lives.push_back(live("both2"));
                 javaThreads::runBelow(testHost::env(), shims.delegating, [&] { lives.push_back(live("both3")); });
             });
         },
         {fromTestDouble, fromIsolatedClass, fromTestDouble}},
        {"a thread the VM does not know",
         [](std::vector<Life>& lives) {
             return runOnUnknownThread([&] { lives.push_back(live("unknown1")); }).detachedAfter;
         },
         {fromTestDouble}},
        {"the host's main thread again", [](std::vector<Life>& lives) { lives.push_back(live("main2")); return true; },
         {fromTestDouble}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Life> lives;
        ASSERT_TRUE(row.run(lives));
        ASSERT_EQ(lives.size(), row.outputs.size());
        for (std::size_t i = 0; i < lives.size(); ++i) {
            EXPECT_EQ(lives[i].failure, "");
            EXPECT_EQ(lives[i].output, row.outputs[i]) << "life " << i;
        }
    }
}

// The first acquisition in a new caller context looks the class up; every
// later one in it, on any Java thread below the same shim, does not.
TEST(JavaThreads, ACallerContextLooksTheClassUpOnceAndLeavesNothingAcquired) {
    const Shims shims;
    ASSERT_TRUE(shims.ready()) << shims.why;
    struct Row {
        const char* what;
        jclass shim;
        int findClass;
    };
    const Row rows[] = {
        {"first life below a new delegating shim", shims.delegating, 1},
        {"a second life on another Java thread below it", shims.delegating, 0},
        {"first life below a new isolated shim", shims.isolated, 1},
        {"a second life below it", shims.isolated, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        jniRecorder::Tally t;
        Life life;
        ASSERT_TRUE(onJavaThread(row.shim, [&] { t = jniRecorder::record([&] { life = live("counted"); }); }));
        EXPECT_EQ(life.failure, "");
        EXPECT_EQ(t.of(jniRecorder::Fn::FindClass), row.findClass) << t.report();
        EXPECT_EQ(t.of(jniRecorder::Fn::GetMethodID) + t.of(jniRecorder::Fn::GetStaticMethodID),
                  row.shim == shims.isolated && row.findClass == 1 ? 9 : 0)
            << "a life calls nine methods, each looked up once per class: " << t.report();
        EXPECT_TRUE(t.balanced()) << t.report();
    }
}

namespace {

// A host logger that hands each message's format to onMessage.
std::function<void(const char* format)> onMessage;

void hookLog(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
    if (onMessage) onMessage(message);
}

} // namespace

// A Java host's logger that calls back into the library through a native
// method: the call back runs in a JNI frame of its own, which ends before
// the outer call goes on, so the outer call must go on with nothing the
// call back made there.
TEST(JavaThreads, ALoggerCallingBackFromBelowAJavaFrameLeavesTheOuterCallItsOwnReferences) {
    const Shims shims;
    ASSERT_TRUE(shims.ready()) << shims.why;
    LoggerHost host(&hookLog);
    fmi2Component outer = host.instantiate("outer", true);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(fmi2EnterInitializationMode(outer), fmi2OK);

    bool fired = false;
    bool ran = false;
    bool innerInstantiated = false;
    onMessage = [&](const char* format) {
        if (fired || std::string(format).rfind("fmi2SetReal: nvr", 0) != 0) return;
        fired = true;
        ran = javaThreads::runBelow(testHost::env(), shims.delegating, [&] {
            fmi2Component inner = host.instantiate("inner", false);
            innerInstantiated = inner != nullptr;
            if (inner) fmi2FreeInstance(inner);
        });
    };
    const fmi2ValueReference vr[] = {0};
    const fmi2Real value[] = {2.5};
    EXPECT_EQ(fmi2SetReal(outer, vr, 1, value), fmi2OK);
    onMessage = nullptr;
    EXPECT_TRUE(fired && ran && innerInstantiated);
    fmi2Real read = 0.0;
    EXPECT_EQ(fmi2GetReal(outer, vr, 1, &read), fmi2OK);
    fmi2FreeInstance(outer);
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
}

// Simulation classes beyond those whose method IDs are kept: the object
// that the last create() made is called with methods of its own class,
// whichever class the calling thread would find.
TEST(JavaThreads, AnObjectOfAClassBeyondThoseKeptIsCalledWithItsOwnClassesMethods) {
    JNIEnv* env = testHost::env();
    std::vector<jclass> isolated;
    std::string why;
    for (int i = 0; i < 6; ++i) {
        jclass shim = javaThreads::loadShim(env, BVFMU_TEST_ISOLATED_SHIM_JAR, Loader::isolated, why);
        ASSERT_NE(shim, nullptr) << why;
        isolated.push_back(shim);
    }
    FmuHost host;
    fmi2Component system = host.instantiate(InstantiateArgs().name("system"));
    ASSERT_NE(system, nullptr);
    for (size_t i = 0; i < isolated.size(); ++i) {
        SCOPED_TRACE("isolated class " + std::to_string(i));
        Life life;
        ASSERT_TRUE(onJavaThread(isolated[i], [&] { life = live("isolated"); }));
        EXPECT_EQ(life.failure, "");
        EXPECT_EQ(life.output, fromIsolatedClass);
        // The host thread's call reaches the object the last create() made, an
        // object of the isolated class: through that class's own method.
        jniRecorder::Tally t = jniRecorder::record(
            [&] { fmi2SetupExperiment(system, fmi2False, 0.0, 0.0, fmi2False, 0.0); });
        EXPECT_TRUE(t.balanced()) << t.report();
    }
    fmi2FreeInstance(system);
    for (jclass shim : isolated) env->DeleteGlobalRef(shim);
}
