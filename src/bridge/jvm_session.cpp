#include "bridge/jvm_session.h"

#include <mutex>
#include <utility>

namespace {

constexpr const char* simClassName = "brivat/vantrel/BrivatSim";
constexpr jsize maxVms = 4;

// JNI_GetCreatedJavaVMs of the VM library, once found. The VM library may be
// loaded after this library: it is looked for again until found; racing
// threads store the same function.
std::atomic<GetCreatedJavaVMsFn> getCreatedJavaVMs{nullptr};

// The simulation object every instance calls, and the instances that use it.
struct SimObject {
    std::mutex lock;
    jobject global = nullptr; // global reference, or null
    int liveInstances = 0;    // instances between their connection and their release
};

SimObject& simObject() {
    static SimObject theObject;
    return theObject;
}

// The method IDs of every simulation class seen so far; a host normally has
// one. Records are never removed (their class references are never deleted,
// as the class itself never is), so a pointer to one stays valid. Beyond the
// last record nothing is cached: the methods are looked up on every call.
constexpr int maxClasses = 4;
MethodIds classRecords[maxClasses];
std::atomic<int> classCount{0};
std::mutex classLock;

// The record of the class FindClass answered: one IsSameObject per known
// class, usually one.
MethodIds* methodsOf(JNIEnv* env, jclass found) {
    const int known = classCount.load(std::memory_order_acquire);
    for (int i = 0; i < known; ++i) {
        if (env->IsSameObject(classRecords[i].simClass, found)) return &classRecords[i];
    }
    std::lock_guard<std::mutex> guard(classLock);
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

} // namespace

JavaVM* findVm() {
    GetCreatedJavaVMsFn fn = getCreatedJavaVMs.load(std::memory_order_acquire);
    if (!fn) {
        fn = findGetCreatedJavaVMs();
        if (!fn) return nullptr;
        getCreatedJavaVMs.store(fn, std::memory_order_release);
    }

    jsize count = 0;
    if (fn(nullptr, 0, &count) != JNI_OK || count <= 0) return nullptr;
    JavaVM* vms[maxVms] = {};
    jsize listed = 0;
    if (fn(vms, count < maxVms ? count : maxVms, &listed) != JNI_OK || listed <= 0) return nullptr;
    return vms[0];
}

bool acquireEnv(ThreadSession& t) {
    t.env = nullptr;
    t.simClass = nullptr;
    t.methods = nullptr;
    t.simObject = nullptr;
    JavaVM* vm = findVm();
    if (!vm) return false;

    bool attachedHere = false;
    void* env = nullptr;
    const jint got = vm->GetEnv(&env, JNI_VERSION_1_8);
    if (got == JNI_EDETACHED) {
        if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return false;
        attachedHere = true;
    } else if (got != JNI_OK) {
        return false;
    }
    t.env = static_cast<JNIEnv*>(env);

    // An exception the host left pending on its thread would turn every JNI
    // call below into a fault: it is described and cleared first, as one
    // that a Java call left.
    if (t.env->ExceptionCheck()) {
        t.env->ExceptionDescribe();
        t.env->ExceptionClear();
    }
    t.simClass = t.env->FindClass(simClassName);
    // A missing class leaves NoClassDefFoundError pending; no JNI call may follow it.
    if (!t.simClass) {
        t.env->ExceptionClear();
        return attachedHere;
    }
    t.methods = methodsOf(t.env, t.simClass);
    return attachedHere;
}

void releaseEnv(bool attachedHere) {
    if (!attachedHere) return;
    if (JavaVM* vm = findVm()) vm->DetachCurrentThread();
}

EnvScope::EnvScope() : session(&threadSession()) {
    ThreadSession& t = *session;
    outermost = t.depth++ == 0;
    if (outermost) t.attachedHere = acquireEnv(t);
    env = t.env;
}

EnvScope::~EnvScope() {
    ThreadSession& t = *session;
    if (--t.depth > 0) return;
    if (t.env) {
        if (t.simObject) t.env->DeleteLocalRef(t.simObject);
        if (t.simClass) t.env->DeleteLocalRef(t.simClass);
    }
    const bool attachedHere = t.attachedHere;
    t = ThreadSession{};
    releaseEnv(attachedHere);
}

jobject currentSimObject(ThreadSession& t) {
    if (t.simObject || !t.env) return t.simObject;
    SimObject& s = simObject();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.global) t.simObject = t.env->NewLocalRef(s.global);
    return t.simObject;
}

bool replaceSimObject(jobject created) {
    ThreadSession& t = threadSession();
    const jobject global = t.env->NewGlobalRef(created);
    if (!global) {
        t.env->DeleteLocalRef(created);
        return false;
    }
    jobject replaced = nullptr;
    {
        SimObject& s = simObject();
        std::lock_guard<std::mutex> guard(s.lock);
        replaced = s.global;
        s.global = global;
        ++s.liveInstances;
    }
    // Threads in the middle of a call hold local references of their own.
    if (replaced) t.env->DeleteGlobalRef(replaced);
    if (t.simObject) t.env->DeleteLocalRef(t.simObject);
    t.simObject = created;
    return true;
}

bool keepSimObject() {
    SimObject& s = simObject();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.global) return false;
    ++s.liveInstances;
    return true;
}

void forgetInstance() {
    SimObject& s = simObject();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.liveInstances > 0) --s.liveInstances;
}

void releaseInstance(bool releaseWithLast) {
    JNIEnv* env = threadSession().env;
    if (!env) releaseWithLast = false; // a global reference is deleted through a JNIEnv only
    jobject released = nullptr;
    {
        SimObject& s = simObject();
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.liveInstances > 0) --s.liveInstances;
        if (releaseWithLast && s.liveInstances == 0) released = std::exchange(s.global, nullptr);
    }
    if (released) env->DeleteGlobalRef(released);
}
