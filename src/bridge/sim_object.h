#ifndef BVFMU_BRIDGE_SIM_OBJECT_H
#define BVFMU_BRIDGE_SIM_OBJECT_H

// The process-wide simulation object that every instance calls, read by
// every acquisition without a lock that all threads share.
//
// The object is held by one global reference, which a connection replaces
// and the release of the last live instance deletes, together with the
// method IDs of the class whose create() made it: its methods are called
// with those, whatever class a later caller's context would find. An
// acquisition that calls the object guards the reference it read in a slot
// of its own for the acquisition's length and calls through it; a reference
// that was replaced or released is deleted once no slot guards it, by the
// thread that replaced it or by the last acquisition that guarded it. Replacement,
// release and the count of live instances take a lock; reading takes none
// and writes only the reader's own slot.

#include <jni.h>

struct ThreadSession;

// The simulation object for the calling thread's acquisition (kept in it
// until the acquisition ends, with t.objectMethods), or null when there is
// none.
jobject currentSimObject(ThreadSession& t);

// Ends the acquisition's hold of the simulation object: its local
// reference is deleted, its slot given up.
void releaseSimObject(ThreadSession& t);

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
// releaseWithLast is true, the global reference is released, and the
// calling acquisition no longer holds the object.
void releaseInstance(bool releaseWithLast);

#endif
