#include "bridge/jvm_session.h"

#include <atomic>

#include "bridge/sim_class.h"
#include "bridge/sim_object.h"

namespace {

constexpr jsize maxVms = 4;

// JNI_GetCreatedJavaVMs of the VM library, once found. The VM library may be
// loaded after this library: it is looked for again until found; racing
// threads store the same function. Alone on its cache line: every
// acquisition reads it.
alignas(64) std::atomic<GetCreatedJavaVMsFn> getCreatedJavaVMs{nullptr};

} // namespace

JavaVM* findVm() {
    GetCreatedJavaVMsFn fn = getCreatedJavaVMs.load(std::memory_order_acquire);
    if (!fn) {
        fn = findGetCreatedJavaVMs();
        if (!fn) return nullptr;
        getCreatedJavaVMs.store(fn, std::memory_order_release);
    }

    // One query: it fills at most maxVms entries and counts them all.
    JavaVM* vms[maxVms] = {};
    jsize count = 0;
    if (fn(vms, maxVms, &count) != JNI_OK || count <= 0 || !vms[0]) return nullptr;
    return vms[0];
}

bool acquireEnv(ThreadSession& t) {
    t.env = nullptr;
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
    t.vm = vm;

    // An exception the host left pending on its thread would turn every JNI
    // call below into a fault: it is described and cleared first, as one
    // that a Java call left.
    if (t.env->ExceptionCheck()) {
        t.env->ExceptionDescribe();
        t.env->ExceptionClear();
    }
    return attachedHere;
}

jclass simClassOf(ThreadSession& t) {
    if (t.classAsked || !t.env) return t.simClass;
    t.classAsked = true;
    // A thread attached by this acquisition runs no Java code.
    const FoundClass found = findSimClass(t.vm, t.env, t.attachedHere);
    t.simClass = found.simClass;
    t.methods = found.methods;
    t.simClassLocal = found.local;
    return t.simClass;
}

void releaseEnv(bool attachedHere) {
    if (!attachedHere) return;
    if (JavaVM* vm = findVm()) vm->DetachCurrentThread();
}

namespace {

// Ends what the acquisition's scope holds: the simulation object's hold and
// the class's local reference.
void releaseHeld(ThreadSession& t) {
    if (!t.env) return;
    releaseSimObject(t);
    if (t.simClass && t.simClassLocal) t.env->DeleteLocalRef(t.simClass);
}

} // namespace

EnvScope::EnvScope() : session(&threadSession()) {
    ThreadSession& t = *session;
    outermost = t.depth++ == 0;
    if (outermost) {
        t.attachedHere = acquireEnv(t);
    } else {
        // A nested scope (a logger calling back into the library) shares the
        // thread's acquisition but holds the object and the class itself: it
        // may run below a Java frame of its own, whose local references end
        // with it, and the outer scope goes on with what it held.
        outer.emplace(t);
        ThreadSession nested;
        nested.vm = t.vm;
        nested.env = t.env;
        nested.attachedHere = t.attachedHere;
        nested.depth = t.depth;
        t = nested;
    }
    env = t.env;
}

EnvScope::~EnvScope() {
    ThreadSession& t = *session;
    if (--t.depth > 0) {
        releaseHeld(t);
        const int depth = t.depth;
        t = *outer;
        t.depth = depth;
        return;
    }
    releaseHeld(t);
    const bool attachedHere = t.attachedHere;
    t = ThreadSession{};
    releaseEnv(attachedHere);
}
