#include "bridge/sim_object.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "bridge/jvm_session.h"

namespace {

// The simulation object's global reference with the method IDs of the class
// whose create() made it. Immutable while current or guarded.
struct Holder {
    jobject global = nullptr;
    ClassMethods* methods = nullptr;
};

// Slots that guard a global reference while an acquisition calls through
// it. Each on its own cache line, so that readers never write a line that
// another thread writes. An acquisition that finds none free reads under the
// lock and takes a local reference, as every acquisition once did.
constexpr int slotCount = 64;
struct alignas(64) Slot {
    std::atomic<Holder*> guarded{nullptr};
};
Slot slots[slotCount];
// Slots ever claimed: the ones a writer scans.
alignas(64) std::atomic<int> slotsInUse{0};

// The simulation object every instance calls, or null.
alignas(64) std::atomic<Holder*> current{nullptr};
// Whether replaced references wait for their deletion.
alignas(64) std::atomic<bool> retiredWaiting{false};

// What replacement and release share, under the lock; apart from the lines
// that readers read.
struct alignas(64) Writers {
    std::mutex lock;
    int liveInstances = 0; // instances between their connection and their release
    // Holders replaced or released while a slot guarded them, usually one
    // per slot at most; a writer that finds the list full waits for readers
    // to give slots up (retire).
    Holder* retired[slotCount + 1] = {};
    int retiredCount = 0;
    // Holders in use: the current one and the retired ones, so these suffice.
    Holder holders[slotCount + 2];
    Holder* spare[slotCount + 2] = {};
    int freeCount = 0;
    bool filled = false;

    Holder* take() {
        if (!filled) {
            for (Holder& h : holders) spare[freeCount++] = &h;
            filled = true;
        }
        return freeCount > 0 ? spare[--freeCount] : nullptr;
    }
};

Writers& writers() {
    static Writers theWriters;
    return theWriters;
}

bool guardedAnywhere(const Holder* ref) {
    const int used = slotsInUse.load(std::memory_order_seq_cst);
    for (int i = 0; i < used; ++i) {
        if (slots[i].guarded.load(std::memory_order_seq_cst) == ref) return true;
    }
    return false;
}

// Deletes every retired reference that no slot guards. Called with the lock held.
void reclaim(Writers& w, JNIEnv* env) {
    int kept = 0;
    for (int i = 0; i < w.retiredCount; ++i) {
        if (guardedAnywhere(w.retired[i])) {
            w.retired[kept++] = w.retired[i];
        } else {
            env->DeleteGlobalRef(w.retired[i]->global);
            *w.retired[i] = Holder{};
            w.spare[w.freeCount++] = w.retired[i];
        }
    }
    w.retiredCount = kept;
    retiredWaiting.store(kept > 0, std::memory_order_seq_cst);
}

// A reference no longer current is deleted as soon as no slot guards it.
// Called with the lock held. It is listed before the slots are scanned, so
// that a reader giving its slot up either is seen in the scan or sees it
// waiting (retiredWaiting and the slots are sequentially consistent).
void retire(Writers& w, JNIEnv* env, Holder* ref) {
    if (!ref) return;
    // A full list waits for readers to give their slots up (they need no lock for it).
    constexpr int capacity = static_cast<int>(sizeof(w.retired) / sizeof(w.retired[0]));
    while (w.retiredCount == capacity) {
        reclaim(w, env);
        if (w.retiredCount == capacity) std::this_thread::yield();
    }
    w.retired[w.retiredCount++] = ref;
    retiredWaiting.store(true, std::memory_order_seq_cst);
    reclaim(w, env);
}

// Claims a free slot for the acquisition, guarding ref; -1 when none is free.
int claimSlot(Holder* ref) {
    thread_local int lastSlot = 0; // where this thread's last claim succeeded
    for (int k = 0; k < slotCount; ++k) {
        const int i = (lastSlot + k) % slotCount;
        Holder* expected = nullptr;
        if (slots[i].guarded.load(std::memory_order_relaxed) == nullptr &&
            slots[i].guarded.compare_exchange_strong(expected, ref, std::memory_order_seq_cst)) {
            int used = slotsInUse.load(std::memory_order_seq_cst);
            while (used < i + 1 && !slotsInUse.compare_exchange_weak(used, i + 1, std::memory_order_seq_cst)) {
            }
            lastSlot = i;
            return i;
        }
    }
    return -1;
}

} // namespace

jobject currentSimObject(ThreadSession& t) {
    if (t.simObject || !t.env) return t.simObject;
    Holder* ref = current.load(std::memory_order_seq_cst);
    if (!ref) return nullptr;
    if (t.slot >= 0) {
        slots[t.slot].guarded.store(ref, std::memory_order_seq_cst);
    } else {
        t.slot = claimSlot(ref);
    }
    if (t.slot < 0) {
        Writers& w = writers();
        std::lock_guard<std::mutex> guard(w.lock);
        ref = current.load(std::memory_order_relaxed);
        if (!ref) return nullptr;
        t.simObject = t.env->NewLocalRef(ref->global);
        t.objectMethods = ref->methods;
        t.simObjectLocal = t.simObject != nullptr;
        return t.simObject;
    }
    // Guarded once the holder is still current after the slot holds it (the
    // claim stored it already): a writer replacing it afterwards sees the slot.
    for (;;) {
        Holder* const now = current.load(std::memory_order_seq_cst);
        if (now == ref) break;
        ref = now;
        if (!ref) return nullptr;
        slots[t.slot].guarded.store(ref, std::memory_order_seq_cst);
    }
    t.simObject = ref->global;
    t.objectMethods = ref->methods;
    t.simObjectLocal = false;
    return t.simObject;
}

void releaseSimObject(ThreadSession& t) {
    if (t.simObject && t.simObjectLocal) t.env->DeleteLocalRef(t.simObject);
    t.simObject = nullptr;
    t.objectMethods = nullptr;
    t.simObjectLocal = false;
    if (t.slot < 0) return;
    slots[t.slot].guarded.store(nullptr, std::memory_order_seq_cst);
    t.slot = -1;
    if (retiredWaiting.load(std::memory_order_seq_cst)) {
        Writers& w = writers();
        std::lock_guard<std::mutex> guard(w.lock);
        reclaim(w, t.env);
    }
}

bool replaceSimObject(jobject created) {
    ThreadSession& t = threadSession();
    const jobject global = t.env->NewGlobalRef(created);
    if (!global) {
        t.env->DeleteLocalRef(created);
        return false;
    }
    {
        Writers& w = writers();
        std::lock_guard<std::mutex> guard(w.lock);
        Holder* const h = w.take();
        if (!h) {
            t.env->DeleteGlobalRef(global);
            t.env->DeleteLocalRef(created);
            return false;
        }
        // create() was called on the acquisition's class: the object is one of it.
        *h = Holder{global, t.methods};
        ++w.liveInstances;
        // Threads in the middle of a call go on with the holder their slot guards.
        retire(w, t.env, current.exchange(h, std::memory_order_seq_cst));
    }
    // The acquisition goes on with the object it created; its slot, if it
    // has one, keeps guarding what it read before until it ends.
    if (t.simObject && t.simObjectLocal) t.env->DeleteLocalRef(t.simObject);
    t.simObject = created;
    t.objectMethods = t.methods;
    t.simObjectLocal = true;
    return true;
}

bool keepSimObject() {
    Writers& w = writers();
    std::lock_guard<std::mutex> guard(w.lock);
    if (!current.load(std::memory_order_relaxed)) return false;
    ++w.liveInstances;
    return true;
}

void forgetInstance() {
    Writers& w = writers();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.liveInstances > 0) --w.liveInstances;
}

void releaseInstance(bool releaseWithLast) {
    ThreadSession& t = threadSession();
    if (!t.env) releaseWithLast = false; // a global reference is deleted through a JNIEnv only
    Writers& w = writers();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.liveInstances > 0) --w.liveInstances;
    if (!releaseWithLast || w.liveInstances > 0) return;
    // The releasing call makes no Java call after it: its own guard goes
    // first, so that the object is deleted now unless another call reads it.
    if (t.slot >= 0 && !t.simObjectLocal) {
        slots[t.slot].guarded.store(nullptr, std::memory_order_seq_cst);
        t.slot = -1;
        t.simObject = nullptr;
        t.objectMethods = nullptr;
    }
    retire(w, t.env, current.exchange(nullptr, std::memory_order_seq_cst));
}
