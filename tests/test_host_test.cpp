// The test host itself: its checks must be able to fail, and the test double
// must answer and record as scripted, or no other test means anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <jni.h>

#include "jni_recorder.h"
#include "sim_script.h"
#include "test_host.h"
#include "thread_runner.h"
#include "vm_output.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Calls the test double the way the library does, from the test's thread.
struct DirectSim {
    // The members initialise in this order, env before cls, and both belong to the calling thread,
    // so a DirectSim must be made, used and destroyed on one attached thread.
    JNIEnv* env = testHost::env();
    jclass cls = env->FindClass("brivat/vantrel/BrivatSim");
    jobject sim = nullptr;

    DirectSim() {
        // The static factory is itself recorded, so every DirectSim puts a create() in front of
        // the calls a test makes through it.
        jmethodID create = env->GetStaticMethodID(cls, "create", "()Lbrivat/vantrel/BrivatSim;");
        sim = env->CallStaticObjectMethod(cls, create);
        EXPECT_FALSE(env->ExceptionCheck());
    }
    ~DirectSim() {
        // Native code on an attached thread has no returning Java frame to free its local
        // references, so they are deleted here; otherwise sim would stay reachable and count as
        // live.
        env->DeleteLocalRef(sim);
        env->DeleteLocalRef(cls);
    }
    // The signature must match the Java method exactly: a failed lookup returns null and leaves an
    // exception pending.
    jmethodID method(const char* name, const char* signature) { return env->GetMethodID(cls, name, signature); }
};

} // namespace

// The per-test check counts what the library leaves behind itself. Here the
// recorder counts the test's own calls for a moment, as if they were the
// library's.
struct CountingTheTestsOwnCalls {
    // The address passed in picks whose calls are counted; a function of the test host stands for
    // the test's own code.
    CountingTheTestsOwnCalls() { jniRecorder::countCallsFrom(reinterpret_cast<const void*>(&testHost::env)); }
    // Points the recorder back at the library with the same lookup main uses, also when a failed
    // ASSERT leaves the scope early.
    ~CountingTheTestsOwnCalls() { jniRecorder::countCallsFrom(dlsym(RTLD_DEFAULT, "fmi2Instantiate")); }
};

// Makes 41 strings and deletes one, so 40 local references must be reported although their thread
// has already ended.
TEST(TestHost, LeakedLocalReferencesOnAnEndedThreadAreReported) {
    const std::size_t from = vmOutput::mark();
    {
        CountingTheTestsOwnCalls counting;
        // On a thread of its own, so that the main thread's reference table
        // keeps its capacity; the thread's detachment frees what it leaked.
        runOnHostAttachedThread([] {
            // A JNIEnv is valid only on its own thread, so it is fetched inside the lambda and not
            // captured from the main thread.
            JNIEnv* env = testHost::env();
            for (int i = 0; i < 40; ++i) env->NewStringUTF("leaked");
            jstring kept = env->NewStringUTF("deleted");
            env->DeleteLocalRef(kept);
        });
    }
    // Taking the leaks also resets the count, which keeps these deliberate ones out of the check
    // after the test.
    const jniRecorder::Leaks leaks = jniRecorder::takeLeaks();
    EXPECT_EQ(leaks.localRefs, 40) << leaks.report();
    EXPECT_FALSE(jniRecorder::takeLeaks().any()) << "a take starts the count again";
    // Older VMs also warn of the overflow: accepted, as this is on purpose.
    (void)vmOutput::jniWarningsSince(from);
    vmOutput::acceptUpToHere();
}

TEST(TestHost, LeakedReferencesFramesAndPinsOnTheMainThreadAreReported) {
    JNIEnv* env = testHost::env();
    // Created before counting starts and deleted after it ends, so this reference is not part of
    // the expected two.
    jstring text = env->NewStringUTF("pinned");
    jniRecorder::Leaks leaks;
    {
        CountingTheTestsOwnCalls counting;
        ASSERT_EQ(env->PushLocalFrame(4), JNI_OK);
        env->NewStringUTF("leaked");
        env->NewStringUTF("leaked");
        const char* chars = env->GetStringUTFChars(text, nullptr);
        // Taken while the frame and the characters are still held: two strings, one frame and one
        // pin are open at this point.
        leaks = jniRecorder::takeLeaks();
        env->ReleaseStringUTFChars(text, chars);
        // Popping the frame also frees the two strings made inside it.
        env->PopLocalFrame(nullptr);
    }
    env->DeleteLocalRef(text);
    EXPECT_EQ(leaks.localRefs, 2);
    EXPECT_EQ(leaks.frames, 1);
    EXPECT_EQ(leaks.pins, 1);
    EXPECT_FALSE(jniRecorder::takeLeaks().any()) << "released after the take: nothing is left";
}

TEST(TestHost, AnUncheckedExceptionIsReportedByTheVm) {
    // Marks the output first, so that only warnings printed during this test can satisfy the
    // expectation.
    const std::size_t from = vmOutput::mark();
    simScript::throwFrom("getLasterror", "unchecked");
    runOnHostAttachedThread([] {
        DirectSim direct;
        JNIEnv* env = direct.env;
        env->CallObjectMethod(direct.sim, direct.method("getLasterror", "()Ljava/lang/String;"));
        env->GetVersion(); // a JNI call with the exception pending and unchecked
        // Cleared before direct is destroyed and the thread detached, so that the exception does
        // not outlive the provoked warning.
        env->ExceptionClear();
    });
    EXPECT_THAT(vmOutput::jniWarningsSince(from), Not(IsEmpty()));
    // Without this the check after the test would find the same warning and fail it.
    vmOutput::acceptUpToHere();
}

TEST(TestHost, TheDoubleRecordsCallsWithArgumentsAndThread) {
    DirectSim direct;
    JNIEnv* env = direct.env;
    jstring name = env->NewStringUTF("inst");
    jdoubleArray inputs = env->NewDoubleArray(2);
    const jdouble values[] = {0.25, -1e300};
    env->SetDoubleArrayRegion(inputs, 0, 2, values);
    env->CallBooleanMethod(direct.sim, direct.method("doStepModel", "(Ljava/lang/String;DD[D)Z"), name, 1.5, 0.1,
                           inputs);
    ASSERT_FALSE(env->ExceptionCheck());
    // The arguments are variadic, so their types must fit the signature by themselves: jint for I,
    // a double literal for D.
    env->CallVoidMethod(direct.sim, direct.method("setReal", "(Ljava/lang/String;ID)V"), name, jint(-7), 2.0);
    ASSERT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(inputs);

    // Numbers are recorded in short form: -1e300 reads -1e+300 and 2.0 reads 2.
    EXPECT_THAT(simScript::callTexts(),
                ElementsAre("create()", "doStepModel(\"inst\", 1.5, 0.1, [0.25, -1e+300])", "setReal(\"inst\", -7, 2)"));
    const std::vector<simScript::JavaCall> calls = simScript::calls();
    ASSERT_EQ(calls.size(), 3u);
    // The static create has no object and records target 0; calls on the first simulation object
    // record target 1.
    EXPECT_EQ(calls[0].target, 0);
    EXPECT_EQ(calls[1].target, 1);
    EXPECT_EQ(calls[1].threadName, "main");
    EXPECT_EQ(simScript::createdSimObjects(), 1);
}

TEST(TestHost, TheDoubleAnswersAsScripted) {
    // No value makes getProp answer null for "inst", while "other" has a value of its own, whose
    // leading blank must survive.
    simScript::setProp("number_of_reals", std::nullopt);
    simScript::setInstanceProp("other", "number_of_reals", " 7");
    // A queued answer serves one call: the first doInstantiate returns false, the second falls
    // back to true.
    simScript::queueAnswer("doInstantiate", false);
    simScript::setLastError("50% %s");
    DirectSim direct;
    JNIEnv* env = direct.env;
    jmethodID getProp = direct.method("getProp", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jmethodID doInstantiate = direct.method("doInstantiate", "(Ljava/lang/String;Ljava/lang/String;)Z");
    jstring inst = env->NewStringUTF("inst");
    jstring other = env->NewStringUTF("other");
    jstring key = env->NewStringUTF("number_of_reals");

    // Turns a returned string into a std::string and deletes its local reference; a Java null
    // becomes "<null>", distinct from an empty text.
    auto text = [env](jobject s) {
        EXPECT_FALSE(env->ExceptionCheck());
        std::string t = "<null>";
        if (s) {
            const char* c = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
            t = c;
            env->ReleaseStringUTFChars(static_cast<jstring>(s), c);
            env->DeleteLocalRef(s);
        }
        return t;
    };
    EXPECT_EQ(text(env->CallObjectMethod(direct.sim, getProp, inst, key)), "<null>");
    EXPECT_EQ(text(env->CallObjectMethod(direct.sim, getProp, other, key)), " 7");
    // Checks for an exception directly after the call, before any further JNI call is made.
    auto answer = [env](jboolean b) {
        EXPECT_FALSE(env->ExceptionCheck());
        return b;
    };
    EXPECT_EQ(answer(env->CallBooleanMethod(direct.sim, doInstantiate, inst, inst)), JNI_FALSE);
    EXPECT_EQ(answer(env->CallBooleanMethod(direct.sim, doInstantiate, inst, inst)), JNI_TRUE);
    EXPECT_EQ(text(env->CallObjectMethod(direct.sim, direct.method("getLasterror", "()Ljava/lang/String;"))),
              "50% %s");
    env->DeleteLocalRef(inst);
    env->DeleteLocalRef(other);
    env->DeleteLocalRef(key);
}

TEST(TestHost, AThrownExceptionIsRecordedAndItsDescriptionCaptured) {
    simScript::throwFrom("doInitConnection", "no connection today");
    DirectSim direct;
    JNIEnv* env = direct.env;
    env->CallBooleanMethod(direct.sim, direct.method("doInitConnection", "()Z"));
    ASSERT_TRUE(env->ExceptionCheck());
    // Prints the exception to Java's System.err, the text takeErr then hands out.
    env->ExceptionDescribe();
    env->ExceptionClear();
    EXPECT_THAT(simScript::takeErr(), HasSubstr("bvtest.ScriptedException: no connection today"));
    // The call is recorded even though it ended in an exception.
    EXPECT_THAT(simScript::methods(), ElementsAre("create", "doInitConnection"));
    // The first take emptied the captured text, so a second finds nothing.
    EXPECT_EQ(simScript::takeErr(), "");
}

TEST(TestHost, UnreachableSimulationObjectsAreNotCountedLive) {
    {
        DirectSim first;
        DirectSim second;
        jobject kept = first.env->NewGlobalRef(second.sim);
        (void)kept;
        EXPECT_EQ(simScript::createdSimObjects(), 2);
        EXPECT_EQ(simScript::liveSimObjects(), 2);
        // The global reference would keep the second object reachable after both DirectSims are
        // gone, and the last expectation needs 0.
        first.env->DeleteGlobalRef(kept);
    }
    EXPECT_EQ(simScript::liveSimObjects(), 0);
}

TEST(TestHost, UnknownThreadRunnerSeesAnAttachmentLeftBehind) {
    // Attaches without detaching, the fault the runner has to notice; the runner then detaches the
    // thread itself.
    const ThreadRun run = runOnUnknownThread([] {
        JNIEnv* env = nullptr;
        testHost::vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    });
    EXPECT_TRUE(run.unknownBefore);
    EXPECT_FALSE(run.detachedAfter);
}
