#ifndef BVFMU_BRIDGE_LAST_ERROR_H
#define BVFMU_BRIDGE_LAST_ERROR_H

// The reason of the calling thread's latest failed connection or Java call.
// Each thread has its own: readers take it right after the call that set it,
// on the same thread, so calls on other threads never disturb it.

#include <string>

const std::string& lastError();
void setLastError(const std::string& text);
void clearLastError();

#endif
