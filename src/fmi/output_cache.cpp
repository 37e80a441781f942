#include "fmi/output_cache.h"

#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"

bool fetchOutputs(ComponentRecord& r) {
    // Elements beyond reals are dropped, whatever length the Java side answers.
    const bool fetched = callGetData(JavaText{r.javaName}, r.reals, r.realsLength).has_value();
    r.valuesDirty = fmi2True;
    return fetched;
}

bool refreshOutputs(ComponentRecord& r) {
    if (r.state == StateInitializationMode && !fetchOutputs(r)) return false;
    const int32_t nOut = callCountProperty(JavaText{r.javaName}, PropertyKey::numberOfOutputs);
    if (nOut <= 0) return true;
    const size_t n = static_cast<size_t>(nOut);
    // Only the part of the copy block that lies inside reals is written.
    const size_t copies = r.realsLength > n ? (r.realsLength - n < n ? r.realsLength - n : n) : 0;
    for (size_t i = 0; i < copies; ++i) r.reals[n + i] = r.reals[i];
    return true;
}
