#ifndef BVFMU_TESTS_THREAD_RUNNER_H
#define BVFMU_TESTS_THREAD_RUNNER_H

// Runs a call on a fresh native thread and reports what the library left of
// the thread's attachment to the VM. A thread left attached is detached here
// afterwards, so that a fault of the library cannot hang the VM at exit.

#include <functional>

struct ThreadRun {
    bool unknownBefore = false; // the VM did not know the thread before fn
    bool detachedAfter = false; // ... nor after it
};

// fn runs on a thread the VM does not know.
ThreadRun runOnUnknownThread(const std::function<void()>& fn);

struct AttachedThreadRun {
    bool attachedAfter = false; // the host's attachment survived fn
};

// The thread is attached by the host (the Java thread is named javaName)
// before fn and detached by the host after it. Faults that the VM reports
// only at a thread's next JNI call are provoked before the detach.
AttachedThreadRun runOnHostAttachedThread(const std::function<void()>& fn, const char* javaName = "host-attached");

#endif
