#ifndef BVFMU_BRIDGE_JVM_SESSION_H
#define BVFMU_BRIDGE_JVM_SESSION_H

// The process-wide link to the host's Java VM and the simulation object.
//
// There is no lock: the library serves one calling thread at a time across
// all instances, and every acquisition rewrites vm, env and simClass.

#include <jni.h>

#include "bridge/find_vm.h"

struct JvmSession {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jclass simClass = nullptr;   // local reference of the innermost open acquisition
    jobject simObject = nullptr; // global reference, or null
    // Bookkeeping that the fields above need to stay sound.
    GetCreatedJavaVMsFn getCreatedJavaVMs = nullptr;
    int depth = 0;         // open acquisitions on the calling thread
    int liveInstances = 0; // records between a successful instantiation and their release
};

JvmSession& session();

// The first VM that JNI_GetCreatedJavaVMs reports, or null.
JavaVM* findVm();

// Obtains env for the calling thread (attaching it when the VM does not know
// it) and looks up simClass. Returns whether this acquisition attached.
bool acquireEnv();
void releaseEnv(bool attachedHere);

// One acquisition for the length of a scope; every path out releases it and
// deletes the class reference it made. A nested scope restores the outer
// scope's simClass.
struct EnvScope {
    EnvScope();
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

    // True when a JNIEnv is available for Java calls.
    bool ready() const { return env != nullptr; }

    JNIEnv* env = nullptr;
    bool attachedHere = false;
    jclass outerClass = nullptr;
};

#endif
