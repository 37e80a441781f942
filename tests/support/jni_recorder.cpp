/*
 * Wraps the JNI function table of a running VM so that calls made by one shared library can be
 * counted and its references and buffers followed. install() puts the wrappers in place, and
 * countCallsFrom() names the library; until then no call is taken for the library's. A wrapper
 * sorts its caller by return address, notes the call in the calling thread's state and goes on to
 * the VM's own table. record() gives the thread a fresh state and turns it into a Tally, while
 * calls outside a recording go to an ambient state that takeLeaks() empties. Global references,
 * and what ended threads still held, are shared between threads under one mutex.
 */
#include "jni_recorder.h"

#include <dlfcn.h>
#include <jvmti.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace jniRecorder {
namespace {

// Indexed by the numeric value of Fn, in nameOf() and in Tally::report(), so the order here must
// follow the order of the enumerators. The assertion below checks the number of names only; two
// swapped names would pass it and label each other's counts.
const char* const fnNames[] = {
    "FindClass",
    "GetMethodID",
    "GetStaticMethodID",
    "NewLocalRef",
    "DeleteLocalRef",
    "NewGlobalRef",
    "DeleteGlobalRef",
    "NewWeakGlobalRef",
    "DeleteWeakGlobalRef",
    "PushLocalFrame",
    "PopLocalFrame",
    "EnsureLocalCapacity",
    "NewStringUTF",
    "NewString",
    "GetStringUTFChars",
    "ReleaseStringUTFChars",
    "GetStringChars",
    "ReleaseStringChars",
    "GetStringCritical",
    "ReleaseStringCritical",
    "GetStringUTFRegion",
    "GetStringRegion",
    "GetDoubleArrayElements",
    "ReleaseDoubleArrayElements",
    "GetByteArrayElements",
    "ReleaseByteArrayElements",
    "GetPrimitiveArrayCritical",
    "ReleasePrimitiveArrayCritical",
    "GetDoubleArrayRegion",
    "SetDoubleArrayRegion",
    "NewDoubleArray",
    "NewByteArray",
    "ExceptionCheck",
    "ExceptionOccurred",
    "ExceptionDescribe",
    "ExceptionClear",
    "Throw",
    "CallObjectMethod",
    "CallBooleanMethod",
    "CallVoidMethod",
    "CallStaticObjectMethod",
    "NewObject",
};
static_assert(sizeof(fnNames) / sizeof(fnNames[0]) == fnCount, "one name per counted function");

// The state of one recording, reachable only from its own thread. Outside a
// recording every thread keeps an ambient one, which follows the library's
// local references and pinned buffers only: what it still holds when the
// thread ends, or when the host's per-test check asks, was leaked.
struct ThreadState {
    // Set by counting() when no recording is running. It turns off the call counts and the reports
    // of unknown releases and stale uses, and leaves the ledger of frames and pins running.
    bool ambient = false;
    // Starts at 0 while libraryGeneration starts at 1, so a new state adopts the current
    // generation at its first call.
    unsigned generation = 0; // of the library whose calls sites were sorted for
    Tally tally;
    // Never empty: it starts with one frame, popLocalFrame() clears the last one instead of
    // removing it, and takeHeld() puts one back. made() relies on this when it takes back().
    std::vector<std::unordered_set<jobject>> frames{1}; // local references by frame; [0] is the call's own
    // A count for each address, because the VM may hand out the same address twice, for instance
    // when it pins an array in place instead of copying it.
    std::unordered_map<const void*, int> pins;          // buffers handed out and not yet released
    // Belongs to one thread, so it is read without a lock, and dladdr runs once per call site
    // instead of on every JNI call.
    std::unordered_map<const void*, bool> sites;        // call site -> lies in the library
};

// The innermost recording of this thread, or null outside one. It points into the stack frame of
// record(), which puts the outer value back before it returns.
thread_local ThreadState* current = nullptr;
thread_local ThreadState ambientState;

// Set as the last step of a successful install(), so it also serves as the mark that the wrappers
// and the thread events are in place.
jvmtiEnv* jvmti = nullptr;
// The wrappers call the VM through this table and not through env, whose functions are the
// wrappers themselves by then; going through env would recurse.
JNINativeInterface_* original = nullptr; // the table the VM had, -Xcheck:jni's when it is on
// The load address of the library, as dladdr reports it. While it is null no call site counts as
// the library's.
const void* libraryBase = nullptr;

// Guards liveGlobals, globalSites and leakedByEndedThreads, which any thread may touch. The
// ThreadState objects need no lock, as each is used by its own thread only.
std::mutex globalLock;
std::unordered_set<jobject> liveGlobals;             // made by the library, not deleted
std::unordered_map<const void*, bool> globalSites;  // call site -> lies in the library
Leaks leakedByEndedThreads;                          // what ambient states held when their thread ended
std::atomic<unsigned> libraryGeneration{1};          // changes with countCallsFrom

// Two addresses lie in the same shared object when dladdr gives the same base for both. An address
// that dladdr cannot place is not the library's.
bool inLibrary(const void* site) {
    Dl_info info{};
    return libraryBase && dladdr(site, &info) != 0 && info.dli_fbase == libraryBase;
}

// The recording of the calling thread (or its ambient state) when the call
// comes from the library.
ThreadState* counting(const void* site) {
    // A recording takes precedence over the ambient state, so what happens during a recording
    // never shows up in takeLeaks().
    ThreadState* s = current;
    if (!s) {
        s = &ambientState;
        s->ambient = true;
    }
    // Answers sorted for an earlier library are dropped here, by each thread at its own next call,
    // because another thread cannot reach into a thread's cache to clear it.
    const unsigned generation = libraryGeneration.load(std::memory_order_relaxed);
    if (s->generation != generation) {
        s->sites.clear();
        s->generation = generation;
    }
    auto found = s->sites.find(site);
    // Negative answers are kept as well, so calls from the VM's own code or from the test cost one
    // map lookup after the first.
    if (found == s->sites.end()) found = s->sites.emplace(site, inLibrary(site)).first;
    return found->second ? s : nullptr;
}

// The same sorting as in counting(), but over one table for all threads. It is consulted while the
// lock is held for liveGlobals anyway.
bool globalFromLibrary(const void* site) {
    // Called with globalLock held.
    auto found = globalSites.find(site);
    if (found == globalSites.end()) found = globalSites.emplace(site, inLibrary(site)).first;
    return found->second;
}

// Ambient states keep no call counts; their tally is not read by takeLeaks().
void count(ThreadState* s, Fn fn) {
    if (!s->ambient) ++s->tally.calls[static_cast<std::size_t>(fn)];
}

// A new local reference belongs to the innermost frame, as it does in the VM. References are told
// apart by handle and not by object, so two references to one object are two entries and need two
// deletions. A null result, from a failed call or an empty field, is nothing to delete and is left
// out.
void made(ThreadState* s, jobject ref) {
    if (ref) s->frames.back().insert(ref);
}

// All frames are searched because a reference made in an outer frame stays valid while inner
// frames are pushed.
bool isLiveLocal(ThreadState* s, jobject ref) {
    for (const auto& frame : s->frames) {
        if (frame.count(ref)) return true;
    }
    return false;
}

// A class or object the library hands to a lookup or a call must be one it
// holds now: a local reference made during this recording and not deleted,
// or a global reference it made.
// A stale reference is counted and not handed on: the VM would end the
// process on it (-Xcheck:jni) or read freed memory, and the test could not
// report it. The lookup or call then answers null, 0 or nothing.
bool used(ThreadState* s, jobject ref) {
    // Null is let through, since it is no stale reference and what to do with it is left to the
    // VM. An ambient state lets everything through, because it may not have seen the reference
    // being made. The thread's own frames are searched first, which spares the lock for local
    // references.
    if (s->ambient || !ref || isLiveLocal(s, ref)) return true;
    std::lock_guard<std::mutex> guard(globalLock);
    if (liveGlobals.count(ref)) return true;
    ++s->tally.staleReferenceUses;
    return false;
}

// False for a reference that is no live local one of this recording (one
// deleted already, say): it is counted and, like a stale use, not handed on.
bool deleted(ThreadState* s, jobject ref) {
    // Deleting null is allowed in JNI and does nothing, so it is no unknown release.
    if (!ref) return true;
    // Searches from the innermost frame outwards and stops at the first hit, so one deletion
    // removes one entry. A second deletion of the same handle finds nothing and, in a recording,
    // is counted and held back from the VM.
    for (auto frame = s->frames.rbegin(); frame != s->frames.rend(); ++frame) {
        if (frame->erase(ref)) return true;
    }
    if (s->ambient) return true; // made before the ledger knew the library, or by a recording
    ++s->tally.unknownReleases;
    return false;
}

// A null buffer means the VM could not provide one, and then there is nothing to release.
void pinned(ThreadState* s, const void* buffer) {
    if (buffer) ++s->pins[buffer];
}

// Takes back one hand-out of the buffer. If the same address was handed out twice, the count goes
// from 2 to 1 at the first release and the entry disappears at the second; a third release in a
// recording is an unknown one.
void unpinned(ThreadState* s, const void* buffer) {
    auto found = s->pins.find(buffer);
    if (found == s->pins.end()) {
        if (!s->ambient) ++s->tally.unknownReleases;
        return;
    }
    if (--found->second == 0) s->pins.erase(found);
}

// Must be expanded in the wrapper that sits in the table. Inside a helper it would give an address
// in the wrapper, and the call would be sorted as coming from this recorder; that is why
// counting() and enterCall() take the site as an argument.
#define SITE __builtin_return_address(0)

// ---- lookups ----------------------------------------------------------------

jclass JNICALL findClass(JNIEnv* env, const char* name) {
    // Wrappers that make a reference call the VM first and enter the result afterwards, as the
    // handle is not known before.
    ThreadState* s = counting(SITE);
    const jclass r = original->FindClass(env, name);
    if (s) {
        count(s, Fn::FindClass);
        made(s, r);
    }
    return r;
}

// The class is checked before the VM sees it. For a stale class the caller gets null with no Java
// exception raised by the wrapper; the trace it leaves is staleReferenceUses in the tally.
jmethodID JNICALL getMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::GetMethodID);
        if (!used(s, c)) return nullptr;
    }
    return original->GetMethodID(env, c, name, sig);
}

jmethodID JNICALL getStaticMethodID(JNIEnv* env, jclass c, const char* name, const char* sig) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::GetStaticMethodID);
        if (!used(s, c)) return nullptr;
    }
    return original->GetStaticMethodID(env, c, name, sig);
}

// ---- references and frames --------------------------------------------------

jobject JNICALL newLocalRef(JNIEnv* env, jobject ref) {
    // The new reference is entered as a local one whatever kind ref is, and has to be deleted on
    // its own. The source reference is not checked.
    ThreadState* s = counting(SITE);
    const jobject r = original->NewLocalRef(env, ref);
    if (s) {
        count(s, Fn::NewLocalRef);
        made(s, r);
    }
    return r;
}

// The entry leaves the ledger before the VM frees the handle. A handle that deleted() refuses is
// not passed on at all.
void JNICALL deleteLocalRef(JNIEnv* env, jobject ref) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::DeleteLocalRef);
        if (!deleted(s, ref)) return;
    }
    original->DeleteLocalRef(env, ref);
}

// Enters the reference in liveGlobals during a recording and outside one, because a global
// reference made before a recording may rightly be used within it. Without that, used() would call
// it stale.
jobject JNICALL newGlobalRef(JNIEnv* env, jobject ref) {
    const void* site = SITE;
    ThreadState* s = counting(site);
    const jobject r = original->NewGlobalRef(env, ref);
    if (s) count(s, Fn::NewGlobalRef);
    if (r) {
        std::lock_guard<std::mutex> guard(globalLock);
        if (globalFromLibrary(site)) liveGlobals.insert(r);
    }
    // A failed request gives null and is counted as a call, but not as a reference made.
    if (s && r) ++s->tally.globalRefsMade;
    return r;
}

void JNICALL deleteGlobalRef(JNIEnv* env, jobject ref) {
    const void* site = SITE;
    ThreadState* s = counting(site);
    if (s) {
        count(s, Fn::DeleteGlobalRef);
        if (ref) ++s->tally.globalRefsDeleted;
    }
    if (ref) {
        // Erased before the VM deletes the reference. Once it is deleted, the VM may give the same
        // handle to a new reference on another thread, and erasing afterwards would remove that
        // new entry.
        std::lock_guard<std::mutex> guard(globalLock);
        if (globalFromLibrary(site)) liveGlobals.erase(ref);
    }
    original->DeleteGlobalRef(env, ref);
}

// Weak references share liveGlobals and the made and deleted counters with strong ones, so
// liveGlobalRefs() covers both kinds.
jweak JNICALL newWeakGlobalRef(JNIEnv* env, jobject ref) {
    const void* site = SITE;
    ThreadState* s = counting(site);
    const jweak r = original->NewWeakGlobalRef(env, ref);
    if (s) count(s, Fn::NewWeakGlobalRef);
    if (r) {
        std::lock_guard<std::mutex> guard(globalLock);
        if (globalFromLibrary(site)) liveGlobals.insert(r);
    }
    if (s && r) ++s->tally.globalRefsMade;
    return r;
}

void JNICALL deleteWeakGlobalRef(JNIEnv* env, jweak ref) {
    const void* site = SITE;
    ThreadState* s = counting(site);
    if (s) {
        count(s, Fn::DeleteWeakGlobalRef);
        if (ref) ++s->tally.globalRefsDeleted;
    }
    // Erased ahead of the VM's deletion for the same reason as a strong reference: the handle may
    // be reused at once.
    if (ref) {
        std::lock_guard<std::mutex> guard(globalLock);
        if (globalFromLibrary(site)) liveGlobals.erase(ref);
    }
    original->DeleteWeakGlobalRef(env, ref);
}

// A frame is added only when the VM reports success; after a failed push the VM has no new frame,
// and the ledger would be one frame ahead.
jint JNICALL pushLocalFrame(JNIEnv* env, jint capacity) {
    ThreadState* s = counting(SITE);
    const jint r = original->PushLocalFrame(env, capacity);
    if (s) {
        count(s, Fn::PushLocalFrame);
        if (r == JNI_OK) s->frames.emplace_back();
    }
    return r;
}

// The VM frees every local reference of the popped frame and returns a new one, in the frame
// below, for the object in result. The ledger does the same in the same order: it drops the
// innermost set and then enters r in what has become the last one.
jobject JNICALL popLocalFrame(JNIEnv* env, jobject result) {
    ThreadState* s = counting(SITE);
    const jobject r = original->PopLocalFrame(env, result);
    if (s) {
        count(s, Fn::PopLocalFrame);
        // With two entries, one pushed frame is removed and the call's own remains. With one entry
        // there is no pushed frame known here.
        if (s->frames.size() > 1) {
            s->frames.pop_back();
        } else {
            if (!s->ambient) ++s->tally.unknownReleases; // a frame pushed before the recording, or none
            s->frames.back().clear();
        }
        made(s, r);
    }
    return r;
}

// Counted only: reserving room for references makes none, so the ledger does not change.
jint JNICALL ensureLocalCapacity(JNIEnv* env, jint capacity) {
    ThreadState* s = counting(SITE);
    if (s) count(s, Fn::EnsureLocalCapacity);
    return original->EnsureLocalCapacity(env, capacity);
}

// ---- strings --------------------------------------------------------------------

jstring JNICALL newStringUTF(JNIEnv* env, const char* bytes) {
    ThreadState* s = counting(SITE);
    const jstring r = original->NewStringUTF(env, bytes);
    if (s) {
        count(s, Fn::NewStringUTF);
        made(s, r);
    }
    return r;
}

jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) {
    ThreadState* s = counting(SITE);
    const jstring r = original->NewString(env, chars, length);
    if (s) {
        count(s, Fn::NewString);
        made(s, r);
    }
    return r;
}

// Leaves two traces: the string is checked as a reference, and the buffer is noted until
// releaseStringUTFChars() gets the same address.
const char* JNICALL getStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    ThreadState* s = counting(SITE);
    const char* r = original->GetStringUTFChars(env, string, isCopy);
    if (s) {
        count(s, Fn::GetStringUTFChars);
        // Called for its count alone; the VM has made the read by then and the result stands.
        used(s, string);
        pinned(s, r);
    }
    return r;
}

// The buffer is matched by address only, not by the string it came from. An unknown buffer is
// counted during a recording, and the release is passed on to the VM either way.
void JNICALL releaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::ReleaseStringUTFChars);
        unpinned(s, chars);
    }
    original->ReleaseStringUTFChars(env, string, chars);
}

const jchar* JNICALL getStringChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    ThreadState* s = counting(SITE);
    const jchar* r = original->GetStringChars(env, string, isCopy);
    if (s) {
        count(s, Fn::GetStringChars);
        used(s, string);
        pinned(s, r);
    }
    return r;
}

void JNICALL releaseStringChars(JNIEnv* env, jstring string, const jchar* chars) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::ReleaseStringChars);
        unpinned(s, chars);
    }
    original->ReleaseStringChars(env, string, chars);
}

const jchar* JNICALL getStringCritical(JNIEnv* env, jstring string, jboolean* isCopy) {
    ThreadState* s = counting(SITE);
    const jchar* r = original->GetStringCritical(env, string, isCopy);
    if (s) {
        count(s, Fn::GetStringCritical);
        used(s, string);
        pinned(s, r);
    }
    return r;
}

void JNICALL releaseStringCritical(JNIEnv* env, jstring string, const jchar* chars) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::ReleaseStringCritical);
        unpinned(s, chars);
    }
    original->ReleaseStringCritical(env, string, chars);
}

// Copies into a buffer of the caller, so nothing is pinned and no release is expected. The same
// holds for getStringRegion() and the double array regions.
void JNICALL getStringUTFRegion(JNIEnv* env, jstring string, jsize start, jsize length, char* buffer) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::GetStringUTFRegion);
        used(s, string);
    }
    original->GetStringUTFRegion(env, string, start, length, buffer);
}

void JNICALL getStringRegion(JNIEnv* env, jstring string, jsize start, jsize length, jchar* buffer) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::GetStringRegion);
        used(s, string);
    }
    original->GetStringRegion(env, string, start, length, buffer);
}

// ---- arrays ---------------------------------------------------------------------

jdouble* JNICALL getDoubleArrayElements(JNIEnv* env, jdoubleArray array, jboolean* isCopy) {
    ThreadState* s = counting(SITE);
    jdouble* r = original->GetDoubleArrayElements(env, array, isCopy);
    if (s) {
        count(s, Fn::GetDoubleArrayElements);
        used(s, array);
        pinned(s, r);
    }
    return r;
}

// Of the release modes, 0 and JNI_ABORT free the buffer and so end its pin. After JNI_COMMIT the
// caller still owes a release, and pinsLeft shows it if that never comes.
void JNICALL releaseDoubleArrayElements(JNIEnv* env, jdoubleArray array, jdouble* elements, jint mode) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::ReleaseDoubleArrayElements);
        // JNI_COMMIT copies back and keeps the buffer.
        if (mode != JNI_COMMIT) unpinned(s, elements);
    }
    original->ReleaseDoubleArrayElements(env, array, elements, mode);
}

jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
    ThreadState* s = counting(SITE);
    jbyte* r = original->GetByteArrayElements(env, array, isCopy);
    if (s) {
        count(s, Fn::GetByteArrayElements);
        used(s, array);
        pinned(s, r);
    }
    return r;
}

void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements, jint mode) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::ReleaseByteArrayElements);
        if (mode != JNI_COMMIT) unpinned(s, elements);
    }
    original->ReleaseByteArrayElements(env, array, elements, mode);
}

// The VM may return the address of the array's own storage here, so two calls on one array can
// give the same pointer. The count in pins then keeps them apart.
void* JNICALL getPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* isCopy) {
    ThreadState* s = counting(SITE);
    void* r = original->GetPrimitiveArrayCritical(env, array, isCopy);
    if (s) {
        count(s, Fn::GetPrimitiveArrayCritical);
        used(s, array);
        pinned(s, r);
    }
    return r;
}

void JNICALL releasePrimitiveArrayCritical(JNIEnv* env, jarray array, void* elements, jint mode) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::ReleasePrimitiveArrayCritical);
        if (mode != JNI_COMMIT) unpinned(s, elements);
    }
    original->ReleasePrimitiveArrayCritical(env, array, elements, mode);
}

void JNICALL getDoubleArrayRegion(JNIEnv* env, jdoubleArray array, jsize start, jsize length, jdouble* buffer) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::GetDoubleArrayRegion);
        used(s, array);
    }
    original->GetDoubleArrayRegion(env, array, start, length, buffer);
}

void JNICALL setDoubleArrayRegion(JNIEnv* env, jdoubleArray array, jsize start, jsize length,
                                  const jdouble* buffer) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::SetDoubleArrayRegion);
        used(s, array);
    }
    original->SetDoubleArrayRegion(env, array, start, length, buffer);
}

// Null when the VM could not allocate the array; the call is counted and no reference is entered.
jdoubleArray JNICALL newDoubleArray(JNIEnv* env, jsize length) {
    ThreadState* s = counting(SITE);
    const jdoubleArray r = original->NewDoubleArray(env, length);
    if (s) {
        count(s, Fn::NewDoubleArray);
        made(s, r);
    }
    return r;
}

jbyteArray JNICALL newByteArray(JNIEnv* env, jsize length) {
    ThreadState* s = counting(SITE);
    const jbyteArray r = original->NewByteArray(env, length);
    if (s) {
        count(s, Fn::NewByteArray);
        made(s, r);
    }
    return r;
}

// ---- exceptions -----------------------------------------------------------------

jboolean JNICALL exceptionCheck(JNIEnv* env) {
    // Gives a flag and no reference, unlike ExceptionOccurred, so there is nothing to follow.
    ThreadState* s = counting(SITE);
    if (s) count(s, Fn::ExceptionCheck);
    return original->ExceptionCheck(env);
}

// Each call that finds a pending exception hands out a new local reference. Clearing the exception
// does not delete it, so a caller that forgets to do so shows up in localRefsLeft.
jthrowable JNICALL exceptionOccurred(JNIEnv* env) {
    ThreadState* s = counting(SITE);
    const jthrowable r = original->ExceptionOccurred(env);
    if (s) {
        count(s, Fn::ExceptionOccurred);
        made(s, r);
    }
    return r;
}

void JNICALL exceptionDescribe(JNIEnv* env) {
    ThreadState* s = counting(SITE);
    if (s) count(s, Fn::ExceptionDescribe);
    original->ExceptionDescribe(env);
}

void JNICALL exceptionClear(JNIEnv* env) {
    ThreadState* s = counting(SITE);
    if (s) count(s, Fn::ExceptionClear);
    original->ExceptionClear(env);
}

// A stale throwable is counted, and the throw is made all the same.
jint JNICALL throwIt(JNIEnv* env, jthrowable t) {
    ThreadState* s = counting(SITE);
    if (s) {
        count(s, Fn::Throw);
        used(s, t);
    }
    return original->Throw(env, t);
}

// ---- calls ------------------------------------------------------------------------
// Every form of a method call counts under the plain name; the library's C++
// calls go through the V forms.

// The recording when the call comes from the library; stale is set when the
// target is no live reference of the library's, and the call is then not made.
ThreadState* enterCall(const void* site, Fn fn, jobject target, bool& stale) {
    // The site comes from the wrapper, which alone can read it. For a caller outside the library
    // the result is null and stale stays false, so such calls go through unchecked and unrecorded.
    ThreadState* s = counting(site);
    stale = false;
    if (s) {
        count(s, fn);
        stale = !used(s, target);
    }
    return s;
}

// The returned object is a new local reference of the caller's and is entered in the ledger. A
// stale target gives null, as a method returning null would; staleReferenceUses tells the two
// apart.
jobject JNICALL callObjectMethodV(JNIEnv* env, jobject obj, jmethodID id, va_list args) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::CallObjectMethod, obj, stale);
    if (stale) return nullptr;
    const jobject r = original->CallObjectMethodV(env, obj, id, args);
    if (s) made(s, r);
    return r;
}

jobject JNICALL callObjectMethodA(JNIEnv* env, jobject obj, jmethodID id, const jvalue* args) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::CallObjectMethod, obj, stale);
    if (stale) return nullptr;
    const jobject r = original->CallObjectMethodA(env, obj, id, args);
    if (s) made(s, r);
    return r;
}

// A function cannot pass its own variable arguments on as such, so they go to the V form as a
// va_list. That form is taken from the original table and not from the wrapped one, so the call is
// counted once.
jobject JNICALL callObjectMethod(JNIEnv* env, jobject obj, jmethodID id, ...) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::CallObjectMethod, obj, stale);
    if (stale) return nullptr;
    va_list args;
    va_start(args, id);
    const jobject r = original->CallObjectMethodV(env, obj, id, args);
    va_end(args);
    if (s) made(s, r);
    return r;
}

// The result is no reference, so the state returned by enterCall() is not needed. JNI_FALSE for a
// stale target looks like a real false to the caller; only the tally shows the difference.
jboolean JNICALL callBooleanMethodV(JNIEnv* env, jobject obj, jmethodID id, va_list args) {
    bool stale = false;
    enterCall(SITE, Fn::CallBooleanMethod, obj, stale);
    if (stale) return JNI_FALSE;
    return original->CallBooleanMethodV(env, obj, id, args);
}

jboolean JNICALL callBooleanMethodA(JNIEnv* env, jobject obj, jmethodID id, const jvalue* args) {
    bool stale = false;
    enterCall(SITE, Fn::CallBooleanMethod, obj, stale);
    if (stale) return JNI_FALSE;
    return original->CallBooleanMethodA(env, obj, id, args);
}

jboolean JNICALL callBooleanMethod(JNIEnv* env, jobject obj, jmethodID id, ...) {
    bool stale = false;
    enterCall(SITE, Fn::CallBooleanMethod, obj, stale);
    if (stale) return JNI_FALSE;
    va_list args;
    va_start(args, id);
    const jboolean r = original->CallBooleanMethodV(env, obj, id, args);
    va_end(args);
    return r;
}

// For a stale target the call is simply left out, and the caller has nothing to tell it by.
void JNICALL callVoidMethodV(JNIEnv* env, jobject obj, jmethodID id, va_list args) {
    bool stale = false;
    enterCall(SITE, Fn::CallVoidMethod, obj, stale);
    if (stale) return;
    original->CallVoidMethodV(env, obj, id, args);
}

void JNICALL callVoidMethodA(JNIEnv* env, jobject obj, jmethodID id, const jvalue* args) {
    bool stale = false;
    enterCall(SITE, Fn::CallVoidMethod, obj, stale);
    if (stale) return;
    original->CallVoidMethodA(env, obj, id, args);
}

void JNICALL callVoidMethod(JNIEnv* env, jobject obj, jmethodID id, ...) {
    bool stale = false;
    enterCall(SITE, Fn::CallVoidMethod, obj, stale);
    if (stale) return;
    va_list args;
    va_start(args, id);
    original->CallVoidMethodV(env, obj, id, args);
    va_end(args);
}

// The target checked is the class, since a static call has no object.
jobject JNICALL callStaticObjectMethodV(JNIEnv* env, jclass c, jmethodID id, va_list args) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::CallStaticObjectMethod, c, stale);
    if (stale) return nullptr;
    const jobject r = original->CallStaticObjectMethodV(env, c, id, args);
    if (s) made(s, r);
    return r;
}

jobject JNICALL callStaticObjectMethodA(JNIEnv* env, jclass c, jmethodID id, const jvalue* args) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::CallStaticObjectMethod, c, stale);
    if (stale) return nullptr;
    const jobject r = original->CallStaticObjectMethodA(env, c, id, args);
    if (s) made(s, r);
    return r;
}

jobject JNICALL callStaticObjectMethod(JNIEnv* env, jclass c, jmethodID id, ...) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::CallStaticObjectMethod, c, stale);
    if (stale) return nullptr;
    va_list args;
    va_start(args, id);
    const jobject r = original->CallStaticObjectMethodV(env, c, id, args);
    va_end(args);
    if (s) made(s, r);
    return r;
}

// The class is the target, and the new object is entered like the result of any other call. When
// the constructor throws, the result is null and nothing is entered.
jobject JNICALL newObjectV(JNIEnv* env, jclass c, jmethodID id, va_list args) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::NewObject, c, stale);
    if (stale) return nullptr;
    const jobject r = original->NewObjectV(env, c, id, args);
    if (s) made(s, r);
    return r;
}

jobject JNICALL newObjectA(JNIEnv* env, jclass c, jmethodID id, const jvalue* args) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::NewObject, c, stale);
    if (stale) return nullptr;
    const jobject r = original->NewObjectA(env, c, id, args);
    if (s) made(s, r);
    return r;
}

jobject JNICALL newObject(JNIEnv* env, jclass c, jmethodID id, ...) {
    bool stale = false;
    ThreadState* s = enterCall(SITE, Fn::NewObject, c, stale);
    if (stale) return nullptr;
    va_list args;
    va_start(args, id);
    const jobject r = original->NewObjectV(env, c, id, args);
    va_end(args);
    if (s) made(s, r);
    return r;
}

// ---- other functions that hand out local references (followed, not counted) ----

jclass JNICALL getObjectClass(JNIEnv* env, jobject obj) {
    // These functions have no entry in fnNames, but their results must be entered: otherwise a
    // recording would count the later deletion as an unknown release and the later use as a stale
    // one.
    ThreadState* s = counting(SITE);
    const jclass r = original->GetObjectClass(env, obj);
    if (s) made(s, r);
    return r;
}

jclass JNICALL getSuperclass(JNIEnv* env, jclass c) {
    ThreadState* s = counting(SITE);
    const jclass r = original->GetSuperclass(env, c);
    if (s) made(s, r);
    return r;
}

// A field that holds null gives a null result, which made() leaves out.
jobject JNICALL getObjectField(JNIEnv* env, jobject obj, jfieldID id) {
    ThreadState* s = counting(SITE);
    const jobject r = original->GetObjectField(env, obj, id);
    if (s) made(s, r);
    return r;
}

jobject JNICALL getStaticObjectField(JNIEnv* env, jclass c, jfieldID id) {
    ThreadState* s = counting(SITE);
    const jobject r = original->GetStaticObjectField(env, c, id);
    if (s) made(s, r);
    return r;
}

jobjectArray JNICALL newObjectArray(JNIEnv* env, jsize length, jclass c, jobject init) {
    ThreadState* s = counting(SITE);
    const jobjectArray r = original->NewObjectArray(env, length, c, init);
    if (s) made(s, r);
    return r;
}

// Each read makes a reference, even for the same element, so a loop over an array that deletes
// none leaves one entry for every element that is not null.
jobject JNICALL getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
    ThreadState* s = counting(SITE);
    const jobject r = original->GetObjectArrayElement(env, array, index);
    if (s) made(s, r);
    return r;
}

#undef SITE

// ---- attachments ----------------------------------------------------------------

// Delivered on the thread that the VM starts knowing (an attach) or stops
// knowing (a detach); threads the VM starts itself have no recording.
void JNICALL threadStart(jvmtiEnv* j, JNIEnv*, jthread thread) {
    ThreadState* s = current;
    if (!s) return;
    // Counted before the thread is queried, so that the attach is kept even if GetThreadInfo
    // fails.
    ++s->tally.attaches;
    jvmtiThreadInfo info{};
    if (j->GetThreadInfo(thread, &info) != JVMTI_ERROR_NONE) return;
    if (info.is_daemon) ++s->tally.daemonAttaches;
    // JVMTI allocates the name for the caller, who has to give it back through Deallocate.
    j->Deallocate(reinterpret_cast<unsigned char*>(info.name));
}

// What an ambient state holds, and the state emptied.
Leaks takeHeld(ThreadState& s) {
    // With a base frame of two references and one pushed frame of one, this gives localRefs 3 and
    // frames 1. The base frame is left out of frames because nobody pushed it. A buffer handed out
    // twice and not released counts as two pins.
    Leaks held;
    for (const auto& frame : s.frames) held.localRefs += static_cast<int>(frame.size());
    held.frames = static_cast<int>(s.frames.size()) - 1;
    for (const auto& pin : s.pins) held.pins += pin.second;
    // Leaves one empty base frame and not none, as made() and popLocalFrame() expect.
    s.frames.assign(1, {});
    s.pins.clear();
    return held;
}

// Runs on the thread that is ending, so current and ambientState are that thread's own, and this
// is the last chance to save what the ambient state holds. The frames of a running recording are
// left alone: references not deleted before a detach still appear in its tally.
void JNICALL threadEnd(jvmtiEnv*, JNIEnv*, jthread) {
    if (ThreadState* s = current) ++s->tally.detaches;
    const Leaks held = takeHeld(ambientState);
    if (held.any()) {
        std::lock_guard<std::mutex> guard(globalLock);
        leakedByEndedThreads.add(held);
    }
}

} // namespace

const char* nameOf(Fn fn) { return fnNames[static_cast<std::size_t>(fn)]; }

int Tally::lookups() const { return of(Fn::FindClass) + of(Fn::GetMethodID) + of(Fn::GetStaticMethodID); }

int Tally::stringsMade() const { return of(Fn::NewStringUTF) + of(Fn::NewString); }

// Counts both ways of reading: through a buffer that has to be released, and by copying a region.
int Tally::stringsRead() const {
    return of(Fn::GetStringUTFChars) + of(Fn::GetStringChars) + of(Fn::GetStringCritical) +
           of(Fn::GetStringUTFRegion) + of(Fn::GetStringRegion);
}

// Global references made and deleted are left out, since one may rightly outlive the recording
// that made it; liveGlobalRefs() answers for those. Attaches must equal detaches, so a thread that
// was attached before and stays attached balances at 0 and 0.
bool Tally::balanced() const {
    return localRefsLeft == 0 && framesLeft == 0 && pinsLeft == 0 && unknownReleases == 0 &&
           attaches == detaches && staleReferenceUses == 0;
}

// Zero values are left out, so an empty tally reads {}. With two references left and one attach
// the text is {localRefsLeft=2 attaches=1}; the separator is empty until the first item has been
// written.
std::string Tally::report() const {
    std::ostringstream out;
    const char* separator = "";
    auto item = [&](const char* name, int value) {
        if (value == 0) return;
        out << separator << name << "=" << value;
        separator = " ";
    };
    item("localRefsLeft", localRefsLeft);
    item("framesLeft", framesLeft);
    item("pinsLeft", pinsLeft);
    item("unknownReleases", unknownReleases);
    item("staleReferenceUses", staleReferenceUses);
    item("attaches", attaches);
    item("daemonAttaches", daemonAttaches);
    item("detaches", detaches);
    item("globalRefsMade", globalRefsMade);
    item("globalRefsDeleted", globalRefsDeleted);
    for (std::size_t i = 0; i < fnCount; ++i) item(fnNames[i], calls[i]);
    return "{" + out.str() + "}";
}

// A repeated call returns at once. Without that, a second run would take the wrapped table for the
// VM's own, and the wrappers would end up calling themselves.
bool install(JavaVM* vm) {
    if (jvmti) return true;
    void* env = nullptr;
    if (vm->GetEnv(&env, JVMTI_VERSION_1_2) != JNI_OK) return false;
    jvmtiEnv* j = static_cast<jvmtiEnv*>(env);

    jniNativeInterface* table = nullptr;
    if (j->GetJNIFunctionTable(&table) != JVMTI_ERROR_NONE) return false;
    // Assigned before the wrappers go live, because any thread may enter one as soon as the table
    // is set, and it calls through this pointer straight away.
    original = table; // kept for the life of the process
    // Starts from a full copy, so functions not replaced below keep the VM's entries.
    JNINativeInterface_ wrapped = *table;
    wrapped.FindClass = findClass;
    wrapped.GetMethodID = getMethodID;
    wrapped.GetStaticMethodID = getStaticMethodID;
    wrapped.NewLocalRef = newLocalRef;
    wrapped.DeleteLocalRef = deleteLocalRef;
    wrapped.NewGlobalRef = newGlobalRef;
    wrapped.DeleteGlobalRef = deleteGlobalRef;
    wrapped.NewWeakGlobalRef = newWeakGlobalRef;
    wrapped.DeleteWeakGlobalRef = deleteWeakGlobalRef;
    wrapped.PushLocalFrame = pushLocalFrame;
    wrapped.PopLocalFrame = popLocalFrame;
    wrapped.EnsureLocalCapacity = ensureLocalCapacity;
    wrapped.NewStringUTF = newStringUTF;
    wrapped.NewString = newString;
    wrapped.GetStringUTFChars = getStringUTFChars;
    wrapped.ReleaseStringUTFChars = releaseStringUTFChars;
    wrapped.GetStringChars = getStringChars;
    wrapped.ReleaseStringChars = releaseStringChars;
    wrapped.GetStringCritical = getStringCritical;
    wrapped.ReleaseStringCritical = releaseStringCritical;
    wrapped.GetStringUTFRegion = getStringUTFRegion;
    wrapped.GetStringRegion = getStringRegion;
    wrapped.GetDoubleArrayElements = getDoubleArrayElements;
    wrapped.ReleaseDoubleArrayElements = releaseDoubleArrayElements;
    wrapped.GetByteArrayElements = getByteArrayElements;
    wrapped.ReleaseByteArrayElements = releaseByteArrayElements;
    wrapped.GetPrimitiveArrayCritical = getPrimitiveArrayCritical;
    wrapped.ReleasePrimitiveArrayCritical = releasePrimitiveArrayCritical;
    wrapped.GetDoubleArrayRegion = getDoubleArrayRegion;
    wrapped.SetDoubleArrayRegion = setDoubleArrayRegion;
    wrapped.NewDoubleArray = newDoubleArray;
    wrapped.NewByteArray = newByteArray;
    wrapped.ExceptionCheck = exceptionCheck;
    wrapped.ExceptionOccurred = exceptionOccurred;
    wrapped.ExceptionDescribe = exceptionDescribe;
    wrapped.ExceptionClear = exceptionClear;
    wrapped.Throw = throwIt;
    // All three forms are replaced, for this and the other method calls, as a call through a form
    // left alone would go by uncounted.
    wrapped.CallObjectMethod = callObjectMethod;
    wrapped.CallObjectMethodV = callObjectMethodV;
    wrapped.CallObjectMethodA = callObjectMethodA;
    wrapped.CallBooleanMethod = callBooleanMethod;
    wrapped.CallBooleanMethodV = callBooleanMethodV;
    wrapped.CallBooleanMethodA = callBooleanMethodA;
    wrapped.CallVoidMethod = callVoidMethod;
    wrapped.CallVoidMethodV = callVoidMethodV;
    wrapped.CallVoidMethodA = callVoidMethodA;
    wrapped.CallStaticObjectMethod = callStaticObjectMethod;
    wrapped.CallStaticObjectMethodV = callStaticObjectMethodV;
    wrapped.CallStaticObjectMethodA = callStaticObjectMethodA;
    wrapped.NewObject = newObject;
    wrapped.NewObjectV = newObjectV;
    wrapped.NewObjectA = newObjectA;
    wrapped.GetObjectClass = getObjectClass;
    wrapped.GetSuperclass = getSuperclass;
    wrapped.GetObjectField = getObjectField;
    wrapped.GetStaticObjectField = getStaticObjectField;
    wrapped.NewObjectArray = newObjectArray;
    wrapped.GetObjectArrayElement = getObjectArrayElement;
    // The VM copies the table, so the local one may go away when this function returns.
    if (j->SetJNIFunctionTable(&wrapped) != JVMTI_ERROR_NONE) return false;

    // Events without a handler stay null. The handlers are registered before the events are
    // enabled, and the null thread below enables them for all threads.
    jvmtiEventCallbacks callbacks{};
    callbacks.ThreadStart = threadStart;
    callbacks.ThreadEnd = threadEnd;
    if (j->SetEventCallbacks(&callbacks, static_cast<jint>(sizeof callbacks)) != JVMTI_ERROR_NONE ||
        j->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_THREAD_START, nullptr) != JVMTI_ERROR_NONE ||
        j->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_THREAD_END, nullptr) != JVMTI_ERROR_NONE) {
        return false;
    }
    jvmti = j;
    return true;
}

bool installed() { return jvmti != nullptr; }

// Any address inside the library will do, such as that of one of its functions. If dladdr cannot
// place it, the base becomes null and no calls are counted. The new generation makes each thread
// sort its call sites again.
void countCallsFrom(const void* address) {
    Dl_info info{};
    libraryBase = dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
    libraryGeneration.fetch_add(1, std::memory_order_relaxed);
}

// Covers the calling thread and the threads that have ended; what another running thread holds is
// not seen until that thread ends. Both sources are emptied, so the next call reports new leaks
// only.
Leaks takeLeaks() {
    Leaks found = takeHeld(ambientState);
    std::lock_guard<std::mutex> guard(globalLock);
    found.add(leakedByEndedThreads);
    leakedByEndedThreads = Leaks{};
    return found;
}

// Prints zeros too, unlike Tally::report(): two references and nothing else read "2 local
// references, 0 local frames and 0 pinned buffers".
std::string Leaks::report() const {
    std::ostringstream out;
    out << localRefs << " local references, " << frames << " local frames and " << pins
        << " pinned buffers";
    return out.str();
}

// Runs fn on the calling thread with a fresh state. Recordings can be nested: the inner one takes
// its calls for itself and the outer tally does not include them. The inner one also starts with
// no local references, so using one made in the outer recording counts as stale. Calls that fn
// causes on other threads go to the ambient states of those threads.
Tally record(const std::function<void()>& fn) {
    ThreadState state;
    ThreadState* outer = current;
    current = &state;
    fn();
    current = outer;
    Tally t = state.tally;
    // What the ledger still holds becomes the Left counters. With three references in two frames
    // and one buffer handed out twice, that is localRefsLeft 3, framesLeft 1 and pinsLeft 2.
    for (const auto& frame : state.frames) t.localRefsLeft += static_cast<int>(frame.size());
    t.framesLeft = static_cast<int>(state.frames.size()) - 1;
    for (const auto& pin : state.pins) t.pinsLeft += pin.second;
    return t;
}

// Covers strong and weak references from all threads, made during recordings or outside them, so a
// test compares the number before and after the step it checks.
int liveGlobalRefs() {
    std::lock_guard<std::mutex> guard(globalLock);
    return static_cast<int>(liveGlobals.size());
}

} // namespace jniRecorder
