#ifndef BVFMU_TESTS_JNI_RECORDER_H
#define BVFMU_TESTS_JNI_RECORDER_H

// What the library asks of the VM, seen from inside the VM: a JVMTI
// environment of the test host replaces the VM's JNI function table
// (SetJNIFunctionTable) with one that counts, per thread, the calls made from
// the library's own code, and follows the references and pinned buffers they
// hand out. JVMTI thread start and end events count the attachments.
//
// A test records one exported call on the calling thread:
//
//     const jniRecorder::Tally t = jniRecorder::record([&] { fmi2DoStep(c, 0, 1, fmi2True); });
//     EXPECT_TRUE(t.balanced()) << t.report();
//     EXPECT_EQ(t.lookups(), 7);
//
// Only calls whose caller lies in the library are counted (countCallsFrom);
// the host's, the test's and the JDK's own native code are not. Outside a
// recording the library's local references, frames and pinned buffers are
// still followed on every thread, for takeLeaks.

#include <jni.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>

namespace jniRecorder {

// The JNI functions counted, by their names in the JNI function table.
enum class Fn {
    FindClass,
    GetMethodID,
    GetStaticMethodID,
    NewLocalRef,
    DeleteLocalRef,
    NewGlobalRef,
    DeleteGlobalRef,
    NewWeakGlobalRef,
    DeleteWeakGlobalRef,
    PushLocalFrame,
    PopLocalFrame,
    EnsureLocalCapacity,
    NewStringUTF,
    NewString,
    GetStringUTFChars,
    ReleaseStringUTFChars,
    GetStringChars,
    ReleaseStringChars,
    GetStringCritical,
    ReleaseStringCritical,
    GetStringUTFRegion,
    GetStringRegion,
    GetDoubleArrayElements,
    ReleaseDoubleArrayElements,
    GetByteArrayElements,
    ReleaseByteArrayElements,
    GetPrimitiveArrayCritical,
    ReleasePrimitiveArrayCritical,
    GetDoubleArrayRegion,
    SetDoubleArrayRegion,
    NewDoubleArray,
    NewByteArray,
    ExceptionCheck,
    ExceptionOccurred,
    ExceptionDescribe,
    ExceptionClear,
    Throw,
    CallObjectMethod,
    CallBooleanMethod,
    CallVoidMethod,
    CallStaticObjectMethod,
    NewObject,
    count_
};
constexpr std::size_t fnCount = static_cast<std::size_t>(Fn::count_);
const char* nameOf(Fn fn);

// What one recording saw on its thread.
struct Tally {
    std::array<int, fnCount> calls{}; // calls by function (Call*Method counts every form: plain, V and A)
    int attaches = 0;                 // threads the VM started knowing on this thread (AttachCurrentThread*)
    int daemonAttaches = 0;           // ... of them as daemon threads
    int detaches = 0;                 // DetachCurrentThread
    int localRefsLeft = 0;            // local references made by the library and neither deleted nor framed
    int framesLeft = 0;               // PushLocalFrame without its PopLocalFrame
    int pinsLeft = 0;                 // Get*Chars/Elements/Critical without the matching Release
    int unknownReleases = 0;          // a Release or DeleteLocalRef of something not handed out here
                                      // (a DeleteLocalRef of it is not handed on to the VM)
    int globalRefsMade = 0;           // NewGlobalRef + NewWeakGlobalRef that succeeded
    int globalRefsDeleted = 0;        // DeleteGlobalRef + DeleteWeakGlobalRef of a non-null reference
    // Reference arguments (class or object of a lookup or call) that were no
    // live reference of the library's: a deleted local reference, or one from
    // another thread or an earlier call. Such a reference is not handed on to
    // the VM, which would end the process on it: the lookup or call answers
    // null, false or nothing.
    int staleReferenceUses = 0;

    int of(Fn fn) const { return calls[static_cast<std::size_t>(fn)]; }
    // FindClass + GetMethodID + GetStaticMethodID.
    int lookups() const;
    // Java strings made (NewStringUTF, NewString) and read (Get*Chars, Get*Region, critical).
    int stringsMade() const;
    int stringsRead() const;
    // Nothing left acquired: no local reference, frame or pinned buffer, as
    // many detaches as attaches, no stale reference used.
    bool balanced() const;
    // Every counter that is not zero, for failure messages.
    std::string report() const;
};

// Gets a JVMTI environment from vm and installs the counting table. Called
// by the test host right after it created the VM; false when the VM refuses.
bool install(JavaVM* vm);
bool installed();

// The library whose calls are counted: the loaded object that holds address.
void countCallsFrom(const void* address);

// Records the JNI calls the library makes on the calling thread while fn runs.
Tally record(const std::function<void()>& fn);

// Global references the library made and has not deleted, process-wide.
int liveGlobalRefs();

// What the library acquired outside any recording and never gave back: on the
// calling thread still, or on threads that ended since the last take (their
// detachment freed it, which the VM's own checks do not report). Taking it
// starts the count again. The host's per-test check takes it after every test.
struct Leaks {
    int localRefs = 0; // neither deleted nor freed by a PopLocalFrame
    int frames = 0;    // PushLocalFrame without its PopLocalFrame
    int pins = 0;      // Get*Chars/Elements/Critical without the matching Release
    bool any() const { return localRefs != 0 || frames != 0 || pins != 0; }
    void add(const Leaks& other) {
        localRefs += other.localRefs;
        frames += other.frames;
        pins += other.pins;
    }
    std::string report() const;
};
Leaks takeLeaks();

} // namespace jniRecorder

#endif
