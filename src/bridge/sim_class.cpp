#include "bridge/sim_class.h"

#include <jvmti.h>

#include <atomic>
#include <mutex>

#include "bridge/java_methods.h"

namespace {

constexpr const char* simClassName = "brivat/vantrel/BrivatSim";

// The method records of every simulation class seen so far; a host normally
// has one. Beyond the last record nothing is cached.
constexpr int maxClasses = 4;
alignas(64) ClassMethods classRecords[maxClasses];
alignas(64) std::atomic<int> classCount{0};

// One caller context of threads called from Java: the method of the top
// frame, its class held so that the method ID cannot come to name another
// method, and the class FindClass answered there (null: look up every time).
struct CallerContext {
    jmethodID topMethod = nullptr;
    jclass topClass = nullptr; // global reference
    ClassMethods* answer = nullptr;
};
constexpr int maxCallers = 8;
CallerContext callers[maxCallers];
alignas(64) std::atomic<int> callerCount{0};

// The answer for threads with no Java frames.
alignas(64) std::atomic<ClassMethods*> noFramesAnswer{nullptr};

// The JVMTI environment that tells whether a thread has Java frames: made
// once for the process (each GetEnv would make another); null when the VM
// has none.
alignas(64) std::atomic<jvmtiEnv*> jvmti{nullptr};
std::atomic<bool> jvmtiAsked{false};

// Guards the making of class records, caller contexts and the JVMTI environment.
std::mutex recordLock;

jvmtiEnv* jvmtiOf(JavaVM* vm) {
    if (jvmtiAsked.load(std::memory_order_acquire)) return jvmti.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(recordLock);
    if (!jvmtiAsked.load(std::memory_order_relaxed)) {
        void* env = nullptr;
        if (vm->GetEnv(&env, JVMTI_VERSION_1_2) == JNI_OK) jvmti.store(static_cast<jvmtiEnv*>(env));
        jvmtiAsked.store(true, std::memory_order_release);
    }
    return jvmti.load(std::memory_order_relaxed);
}

// The record of a class FindClass answered (one IsSameObject per known
// class, usually one); null when all records are taken.
ClassMethods* recordOf(JNIEnv* env, jclass found) {
    const int known = classCount.load(std::memory_order_acquire);
    for (int i = 0; i < known; ++i) {
        if (env->IsSameObject(classRecords[i].simClass, found)) return &classRecords[i];
    }
    std::lock_guard<std::mutex> guard(recordLock);
    const int now = classCount.load(std::memory_order_relaxed);
    for (int i = known; i < now; ++i) {
        if (env->IsSameObject(classRecords[i].simClass, found)) return &classRecords[i];
    }
    if (now == maxClasses) return nullptr;
    const jclass global = static_cast<jclass>(env->NewGlobalRef(found));
    if (!global) return nullptr;
    classRecords[now].simClass = global;
    classCount.store(now + 1, std::memory_order_release);
    return &classRecords[now];
}

FoundClass kept(ClassMethods* record) { return FoundClass{record->simClass, record, false}; }

// FindClass itself, as the acquisition's own local reference, with the
// class's record.
FoundClass lookUp(JNIEnv* env) {
    FoundClass f;
    f.simClass = env->FindClass(simClassName);
    // A missing class leaves NoClassDefFoundError pending; no JNI call may follow it.
    if (!f.simClass) {
        env->ExceptionClear();
        return f;
    }
    f.local = true;
    f.methods = recordOf(env, f.simClass);
    return f;
}

FoundClass withoutJavaFrames(JNIEnv* env) {
    if (ClassMethods* known = noFramesAnswer.load(std::memory_order_acquire)) return kept(known);
    FoundClass f = lookUp(env);
    // Racing threads store the same record.
    if (f.methods) noFramesAnswer.store(f.methods, std::memory_order_release);
    return f;
}

// Remembers what FindClass answered under the top frame's method.
void remember(jvmtiEnv* ti, JNIEnv* env, jmethodID topMethod, ClassMethods* answer) {
    // JVMTI hands out local references: framed, so that none is left.
    if (env->PushLocalFrame(4) != JNI_OK) {
        env->ExceptionClear();
        return;
    }
    jclass topClass = nullptr;
    jobject loader = nullptr;
    if (ti->GetMethodDeclaringClass(topMethod, &topClass) == JVMTI_ERROR_NONE && topClass &&
        ti->GetClassLoader(topClass, &loader) == JVMTI_ERROR_NONE) {
        std::lock_guard<std::mutex> guard(recordLock);
        const int known = callerCount.load(std::memory_order_relaxed);
        bool seen = false;
        for (int i = 0; i < known && !seen; ++i) seen = callers[i].topMethod == topMethod;
        if (!seen && known < maxCallers) {
            CallerContext c;
            c.topMethod = topMethod;
            // A class of the boot loader is never unloaded and needs no hold;
            // FindClass may look past its frame, so its context keeps no answer.
            if (loader) {
                c.topClass = static_cast<jclass>(env->NewGlobalRef(topClass));
                c.answer = c.topClass ? answer : nullptr;
            }
            if (!loader || c.topClass) {
                callers[known] = c;
                callerCount.store(known + 1, std::memory_order_release);
            }
        }
    }
    env->PopLocalFrame(nullptr);
}

FoundClass calledFromJava(jvmtiEnv* ti, JNIEnv* env, jmethodID topMethod) {
    const int known = callerCount.load(std::memory_order_acquire);
    for (int i = 0; i < known; ++i) {
        if (callers[i].topMethod != topMethod) continue;
        return callers[i].answer ? kept(callers[i].answer) : lookUp(env);
    }
    FoundClass f = lookUp(env);
    if (f.methods) remember(ti, env, topMethod, f.methods);
    return f;
}

} // namespace

FoundClass findSimClass(JavaVM* vm, JNIEnv* env, bool noJavaFrames) {
    if (noJavaFrames) return withoutJavaFrames(env);
    jvmtiEnv* ti = jvmtiOf(vm);
    jvmtiFrameInfo top{};
    jint frames = 0;
    // Nothing tells the thread's context: FindClass every time.
    if (!ti || ti->GetStackTrace(nullptr, 0, 1, &top, &frames) != JVMTI_ERROR_NONE) return lookUp(env);
    if (frames == 0) return withoutJavaFrames(env);
    return calledFromJava(ti, env, top.method);
}
