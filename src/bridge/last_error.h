#ifndef BVFMU_BRIDGE_LAST_ERROR_H
#define BVFMU_BRIDGE_LAST_ERROR_H

// The reason of the calling thread's latest failed connection or Java call.
// Each thread has its own: readers take it right after the call that set it,
// on the same thread, so calls on other threads never disturb it.

#include <string>

// An own copy of the reason, for a text that must outlive calls that may set
// it again, such as the host's logger calling back into the library. Empty
// when no memory is left for the copy.
std::string lastErrorCopy() noexcept;
void setLastError(const std::string& text);
void clearLastError();

#endif
