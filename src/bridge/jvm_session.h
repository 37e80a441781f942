#ifndef BVFMU_BRIDGE_JVM_SESSION_H
#define BVFMU_BRIDGE_JVM_SESSION_H

// The link to the host's Java VM.
//
// Several host threads may call at once, each for instances of its own.
// What one acquisition needs (the JNIEnv, the simulation class FindClass
// would answer it, the simulation object it calls) is kept per thread; the
// class is found once per caller context (sim_class.h) and the object read
// without a shared lock (sim_object.h).

#include <jni.h>

#include "bridge/find_vm.h"

struct ClassMethods;

// What the calling thread's open acquisition holds.
struct ThreadSession {
    JNIEnv* env = nullptr;
    jclass simClass = nullptr;        // the simulation class for this acquisition's context
    ClassMethods* methods = nullptr;  // the IDs of simClass; null: look up every call
    bool simClassLocal = false;       // simClass is a local reference of this acquisition
    jobject simObject = nullptr;      // the simulation object, taken when first used
    bool simObjectLocal = false;      // simObject is a local reference, else a guarded global one
    int slot = -1;                    // the slot guarding the simulation object (sim_object.cpp)
    bool attachedHere = false;
    int depth = 0;                    // open acquisitions on this thread
};

// The calling thread's session. Defined here so that a function that asks
// for it several times, or inlines helpers that do, looks it up once.
inline ThreadSession& threadSession() {
    thread_local ThreadSession theSession;
    return theSession;
}

// The first VM that JNI_GetCreatedJavaVMs reports, or null.
JavaVM* findVm();

// Obtains env for the calling thread (attaching it when the VM does not know
// it) and the simulation class. Returns whether this acquisition attached.
bool acquireEnv(ThreadSession& t);
void releaseEnv(bool attachedHere);

// One acquisition for the length of a scope; every path out releases it and
// deletes the local references it made. A scope opened inside another one on
// the same thread shares the outer one's acquisition.
struct EnvScope {
    EnvScope();
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

    // True when a JNIEnv is available for Java calls.
    bool ready() const { return env != nullptr; }

    ThreadSession* session; // the creating thread's, looked up once for both ends
    JNIEnv* env = nullptr;
    bool outermost = false;
};

#endif
