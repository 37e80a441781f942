/*
 * Both runners start one std::thread, ask the VM about that thread's attachment around fn, and
 * join before returning, so the lambda can safely fill the caller's local result by reference.
 */
#include "thread_runner.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <thread>

#include "test_host.h"

namespace {

// GetEnv only queries: it attaches nothing, and answers JNI_EDETACHED for a thread that is not
// attached.
jint envState(JavaVM* vm) {
    void* env = nullptr;
    return vm->GetEnv(&env, JNI_VERSION_1_8);
}

} // namespace

ThreadRun runOnUnknownThread(const std::function<void()>& fn) {
    ThreadRun run;
    JavaVM* vm = testHost::vm();
    std::thread thread([&] {
        run.unknownBefore = envState(vm) == JNI_EDETACHED;
        fn();
        run.detachedAfter = envState(vm) == JNI_EDETACHED;
        if (!run.detachedAfter) vm->DetachCurrentThread();
    });
    thread.join();
    return run;
}

AttachedThreadRun runOnHostAttachedThread(const std::function<void()>& fn, const char* javaName) {
    AttachedThreadRun run;
    JavaVM* vm = testHost::vm();
    std::thread thread([&] {
        JavaVMAttachArgs args{};
        args.version = JNI_VERSION_1_8;
        args.name = const_cast<char*>(javaName);
        JNIEnv* env = nullptr;
        // When attaching fails, fn does not run and attachedAfter stays false.
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
            ADD_FAILURE() << "the host could not attach its thread";
            return;
        }
        fn();
        run.attachedAfter = envState(vm) == JNI_OK;
        // If fn detached the thread, env is no longer valid, so the exception check and the detach
        // below must be skipped.
        if (!run.attachedAfter) return;
        // A pending exception or an unchecked one shows up at the next JNI call.
        env->GetVersion();
        if (env->ExceptionCheck()) {
            ADD_FAILURE() << "a Java exception was left pending on the host's attached thread";
            env->ExceptionDescribe();
            env->ExceptionClear();
        }
        vm->DetachCurrentThread();
    });
    thread.join();
    return run;
}
