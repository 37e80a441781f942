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
