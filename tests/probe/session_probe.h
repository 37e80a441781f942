#ifndef BVFMU_TESTS_SESSION_PROBE_H
#define BVFMU_TESTS_SESSION_PROBE_H

// What the calling thread's JVM session holds, read from inside the library.
// Only the test copy of the library (bvfmu_probe) exports this function.

#ifdef __cplusplus
extern "C" {
#endif

struct BvfmuSessionProbe {
    int depth;          // open acquisitions on this thread
    int holdsEnv;       // a JNIEnv is stored
    int holdsClass;     // a class reference is stored
    int holdsSimObject; // a reference of the simulation object is stored (local or guarded)
    int attachedHere;   // the open acquisition attached the thread
};

void bvfmuProbeSession(struct BvfmuSessionProbe* out);

#ifdef __cplusplus
}
#endif

#endif
