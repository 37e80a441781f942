// A host logger that calls back into the library before it formats its
// message: every text it was handed must still read as it did when the
// library called it, although the call back rewrites the library's own
// failure text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fmu_host.h"
#include "sim_script.h"
#include "test_host.h"

using ::testing::ElementsAre;

namespace {

// Calls back before it formats the first message whose text comes from
// outside the library (the format "%s"); logs nothing itself when called
// from within that call back.
struct ReentrantLogger {
    std::function<void()> callBack;
    std::vector<std::string> texts;
    bool inside = false;
};

ReentrantLogger* current = nullptr;

void reentrantLog(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
    ReentrantLogger& self = *current;
    if (self.inside) return;
    std::va_list args;
    va_start(args, message);
    if (self.callBack && std::strcmp(message, "%s") == 0) {
        self.inside = true;
        self.callBack();
        self.inside = false;
    }
    char text[512];
    std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    self.texts.emplace_back(text);
}

struct ReentrantHost {
    ReentrantHost() { current = &logger; }
    ~ReentrantHost() { current = nullptr; }
    ReentrantHost(const ReentrantHost&) = delete;
    ReentrantHost& operator=(const ReentrantHost&) = delete;

    fmi2Component instantiate(const char* name) {
        return fmi2Instantiate(name, fmi2CoSimulation, expectedGuid, defaultResources, &callbacks, fmi2False,
                               fmi2False);
    }

    ReentrantLogger logger;
    CountingAllocator allocator;
    fmi2CallbackFunctions callbacks{&reentrantLog, &CountingAllocator::allocate, &CountingAllocator::release,
                                    nullptr, nullptr};
};

} // namespace

// The two reasons have the same length, so that a text handed out of the
// library's own storage would be overwritten in place, and show.
TEST(ReentrantLogger, ReadsTheConnectionFailureAsItWasWhenTheCallBackFailsAgain) {
    simScript::setAnswer("doInstantiate", false);
    simScript::setLastError("reason one");
    ReentrantHost host;
    host.logger.callBack = [&] {
        simScript::setLastError("reason two");
        EXPECT_EQ(host.instantiate("inner"), nullptr);
    };
    EXPECT_EQ(host.instantiate("outer"), nullptr);
    EXPECT_THAT(host.logger.texts, ElementsAre("fmi2Instantiate: Process error", "reason one"));
    EXPECT_EQ(simScript::methods().back(), "getLasterror") << "the call back reached the Java side";
}

TEST(ReentrantLogger, ReadsTheReasonOfAFailedSetUpOrInitializationAsItWas) {
    struct Case {
        const char* method;
        std::function<fmi2Status(fmi2Component)> call;
    };
    const Case cases[] = {
        {"doSetupExperiment",
         [](fmi2Component c) { return fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 1.0); }},
        {"doInitializeModel", [](fmi2Component c) { return fmi2ExitInitializationMode(c); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        simScript::reset();
        ReentrantHost host;
        fmi2Component outer = host.instantiate("outer");
        fmi2Component inner = host.instantiate("inner");
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(inner, nullptr);
        if (std::string(k.method) == "doInitializeModel") {
            for (fmi2Component c : {outer, inner}) ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
        }
        simScript::setAnswer(k.method, false);
        simScript::setLastError("reason one");
        host.logger.callBack = [&] {
            simScript::setLastError("reason two");
            EXPECT_EQ(k.call(inner), fmi2Error);
        };
        EXPECT_EQ(k.call(outer), fmi2Error);
        EXPECT_THAT(host.logger.texts, ElementsAre("reason one"));
        EXPECT_EQ(simScript::methods().back(), "getLasterror") << "the call back reached the Java side";
        simScript::setAnswer(k.method, true);
        fmi2FreeInstance(inner);
        fmi2FreeInstance(outer);
        EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
    }
}

namespace {

// A host logger that leaves a Java exception pending on the calling thread
// at every message (unless one is pending already), as a host whose logger
// calls into Java and does not look at the outcome would.
std::vector<std::string> formatsSeen;

void throwingLog(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String message, ...) {
    formatsSeen.emplace_back(message);
    JNIEnv* env = testHost::env();
    if (env->ExceptionCheck()) return;
    jclass failure = env->FindClass("java/lang/IllegalStateException");
    env->ThrowNew(failure, "left by the host's logger");
    env->DeleteLocalRef(failure);
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

} // namespace

// fmi2SetReal's trace reaches the host between its Java calls: every Java
// call must still start with no exception pending.
TEST(HostLogger, AnExceptionItLeavesInTheSetRealTraceIsClearedBeforeEachJavaCall) {
    simScript::reset();
    simScript::setProp("number_of_reals", "7");
    formatsSeen.clear();
    LoggerHost host(&throwingLog);
    fmi2Component c = host.instantiate("inst", true);
    ASSERT_NE(c, nullptr);
    JNIEnv* env = testHost::env();
    env->ExceptionClear(); // the instantiation's own trace left one, after its last Java call
    simScript::takeErr();
    const size_t before = simScript::methods().size();

    const fmi2ValueReference vr[] = {4, 5};
    const fmi2Real value[] = {1.0, 2.0};
    EXPECT_EQ(fmi2SetReal(c, vr, 2, value), fmi2OK);
    EXPECT_FALSE(env->ExceptionCheck()) << "the last trace comes before the last Java call";
    env->ExceptionClear();
    const std::vector<std::string> methods = simScript::methods();
    EXPECT_THAT(std::vector<std::string>(methods.begin() + static_cast<long>(before), methods.end()),
                ElementsAre("getProp", "setReal", "setReal"));
    // One trace before the count query, one before each setReal.
    EXPECT_EQ(countOf(simScript::takeErr(), "java.lang.IllegalStateException: left by the host's logger"), 3u);
    EXPECT_THAT(formatsSeen, ::testing::Contains(std::string("fmi2SetReal: #r%d# = %.16g")));

    fmi2FreeInstance(c);
    env->ExceptionClear(); // the release's trace leaves one too
    EXPECT_TRUE(host.allocator.balanced()) << host.allocator.report();
}
