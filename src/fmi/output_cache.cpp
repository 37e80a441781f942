#include "fmi/output_cache.h"

#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"

void fetchOutputs(ComponentRecord& r) {
    // Elements beyond reals are dropped, whatever length the Java side answers.
    callGetData(JavaText{r.javaName}, r.reals, r.realsLength);
    r.valuesDirty = fmi2True;
}

void refreshOutputs(ComponentRecord& r) {
    if (r.state == static_cast<int32_t>(StateInitializationMode)) fetchOutputs(r);
    const int32_t nOut = callCountProperty(JavaText{r.javaName}, PropertyKey::numberOfOutputs);
    if (nOut <= 0) return;
    const size_t n = static_cast<size_t>(nOut);
    // Only the part of the copy block that lies inside reals is written.
    const size_t copies = r.realsLength > n ? (r.realsLength - n < n ? r.realsLength - n : n) : 0;
    for (size_t i = 0; i < copies; ++i) r.reals[n + i] = r.reals[i];
}
