#ifndef BVFMU_BRIDGE_JVM_SESSION_H
#define BVFMU_BRIDGE_JVM_SESSION_H

// The link to the host's Java VM.
//
// Several host threads may call at once, each for instances of its own.
// What one acquisition needs (the JNIEnv, the simulation object it calls
// with the method IDs of the object's class, and for a static call the
// simulation class as FindClass would answer it there) is kept per thread.
// The object is read without a shared lock (sim_object.h); the class is
// asked for only by a static call and found once per caller context
// (sim_class.h).

#include <jni.h>

#include <optional>

#include "bridge/find_vm.h"

struct ClassMethods;

// What the calling thread's open acquisition holds.
struct ThreadSession {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    bool classAsked = false;              // simClass was looked for in this acquisition
    jclass simClass = nullptr;            // the simulation class for this acquisition's context
    ClassMethods* methods = nullptr;      // the IDs of simClass; null: look up every call
    bool simClassLocal = false;           // simClass is a local reference of this acquisition
    jobject simObject = nullptr;          // the simulation object, taken when first used
    ClassMethods* objectMethods = nullptr; // the IDs of its class; null: those of simClass
    bool simObjectLocal = false;          // simObject is a local reference, else a guarded global one
    int slot = -1;                        // the slot guarding the simulation object (sim_object.cpp)
    bool attachedHere = false;
    int depth = 0;                        // open acquisitions on this thread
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
// it). Returns whether this acquisition attached.
bool acquireEnv(ThreadSession& t);

// The simulation class for the acquisition's caller context, looked for at
// the first use in the acquisition; null when there is none.
jclass simClassOf(ThreadSession& t);
void releaseEnv(bool attachedHere);

// One acquisition for the length of a scope; every path out releases it and
// deletes the local references it made. A scope opened inside another one on
// the same thread shares the outer one's acquisition (the JNIEnv, the
// attachment) but holds the simulation object and class itself, and gives
// the outer one back what it held when it ends.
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
    std::optional<ThreadSession> outer; // a nested scope's: what the outer scope held
};

#endif
