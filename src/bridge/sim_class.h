#ifndef BVFMU_BRIDGE_SIM_CLASS_H
#define BVFMU_BRIDGE_SIM_CLASS_H

// The simulation class as FindClass would answer it for the calling thread,
// found once where the answer cannot change. Only a static call (create() in
// fmi2Instantiate) asks for it: the object's methods are called with the IDs
// of the object's own class (sim_object.h).
//
// FindClass resolves through the class loader of the class whose method is
// the thread's top Java frame, and through the system class loader on a
// thread with no Java frames (every host thread that C code drives). The
// first answer for a context is kept, keyed by that context: threads with no
// Java frames share one answer; a thread called from Java is keyed by the
// method of its top frame, whose class fixes the loader. A class that a
// loader once found stays its answer for that name. JVMTI tells the top
// frame (a query of one frame); a thread the library attached itself has
// none. A context whose answer is not fixed (a top frame of a class of the
// boot loader: reflection, method handles and native-library loading, which
// FindClass looks past), a class not found, and every thread of a VM without
// JVMTI are looked up again at every static call.

#include <jni.h>

struct ClassMethods;

struct FoundClass {
    jclass simClass = nullptr;       // null when FindClass finds none
    ClassMethods* methods = nullptr; // the class's method IDs; null: look up every call
    bool local = false;              // simClass is a local reference the acquisition deletes
};

// For the acquisition of a static call on a thread with env; noJavaFrames
// when the library attached the thread for this acquisition. Leaves no
// exception pending.
FoundClass findSimClass(JavaVM* vm, JNIEnv* env, bool noJavaFrames);

#endif
