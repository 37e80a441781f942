#ifndef BVFMU_BRIDGE_JVM_SESSION_H
#define BVFMU_BRIDGE_JVM_SESSION_H

// The link to the host's Java VM and the simulation object.
//
// Several host threads may call at once, each for instances of its own.
// What one acquisition needs (the JNIEnv, the class FindClass answered, the
// simulation object it calls) is kept per thread; the simulation object's
// global reference and the count of live instances are process-wide and
// guarded by a lock, so no thread calls through a reference that another
// thread is replacing or deleting: every acquisition calls a local reference
// of its own, taken under that lock.

#include <jni.h>

#include <atomic>
#include <cstddef>

#include "bridge/find_vm.h"

// The method IDs of one simulation class, looked up when first needed and
// kept while acquisitions' FindClass answers that same class.
struct MethodIds {
    static constexpr std::size_t capacity = 16;
    jclass simClass = nullptr; // global reference: the class the IDs belong to
    // Per method: 0 not looked up yet, 1 found (id holds it), 2 missing.
    std::atomic<jmethodID> ids[capacity] = {};
    std::atomic<unsigned char> states[capacity] = {};
};

// What the calling thread's open acquisition holds.
struct ThreadSession {
    JNIEnv* env = nullptr;
    jclass simClass = nullptr;        // local reference from this acquisition's FindClass
    MethodIds* methods = nullptr;     // the IDs of simClass; null: look up every call
    jobject simObject = nullptr;      // local reference of the simulation object, taken when first used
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
// it) and looks up simClass. Returns whether this acquisition attached.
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

// The simulation object for the calling thread's acquisition: a local
// reference taken under the lock from the process-wide global reference, or
// null when there is none.
jobject currentSimObject(ThreadSession& t);

// A connection's new simulation object replaces the process-wide one and
// counts as a live instance until forgetInstance or releaseInstance; the
// acquisition takes over the local reference created and goes on calling it.
// Returns false (and deletes created) when no global reference could be made.
bool replaceSimObject(jobject created);

// A connection that goes on with the simulation object already held counts
// as a live instance too. Returns false when there is none.
bool keepSimObject();

// One live instance less, for a failed instantiation: the simulation object
// stays held.
void forgetInstance();

// One live instance less at fmi2FreeInstance; when it was the last one and
// releaseWithLast is true, the global reference is deleted.
void releaseInstance(bool releaseWithLast);

#endif
