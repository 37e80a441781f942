#ifndef BVFMU_TESTS_JAVA_THREADS_H
#define BVFMU_TESTS_JAVA_THREADS_H

// A Java host in the test's own VM: the shim class (java/.../Shim.java)
// loaded through a class loader of its own, with its native method
// registered, so that tasks of the test run on Java threads, below a frame
// of the shim's class, as an importer written in Java calls the library.

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

namespace javaThreads {

enum class Loader {
    delegating, // a child of the system class loader: finds the system's BrivatSim
    isolated,   // a child of the platform class loader: sees only its own jar
};

// The shim class loaded from jar through a new class loader of that kind (a
// global reference), or null with the reason in why.
jclass loadShim(JNIEnv* env, const std::string& jar, Loader loader, std::string& why);

// Runs each task on a Java thread of its own that the shim starts, all at
// once, and waits for them. The tasks' effects are visible to the caller
// afterwards (also to ThreadSanitizer, which cannot see the VM's own
// synchronisation). False when Java threw.
bool runOnJavaThreads(JNIEnv* env, jclass shim, const std::vector<std::function<void()>>& tasks);

// Runs task on the calling thread (one of runOnJavaThreads's, or any other)
// below a frame of shim's class. False when Java threw.
bool runBelow(JNIEnv* env, jclass shim, const std::function<void()>& task);

} // namespace javaThreads

#endif
