// Built into the test copy of the library only: reads the calling thread's
// session for the tests of what an exported call leaves behind.
#include "session_probe.h"

#include "bridge/jvm_session.h"

extern "C" __attribute__((visibility("default"))) void bvfmuProbeSession(BvfmuSessionProbe* out) {
    const ThreadSession& t = threadSession();
    out->depth = t.depth;
    out->holdsEnv = t.env != nullptr;
    out->holdsClass = t.simClass != nullptr;
    out->holdsSimObject = t.simObject != nullptr;
    out->attachedHere = t.attachedHere;
}
