#ifndef BVFMU_BRIDGE_LAST_ERROR_H
#define BVFMU_BRIDGE_LAST_ERROR_H

// The process-wide reason of the latest failed connection or Java call.
// Readers take it right after the call that set it, on the same thread.

#include <string>

const std::string& lastError();
// An own copy of lastError, for a text that must outlive calls that may set
// it again, such as the host's logger calling back into the library. Empty
// when no memory is left for the copy.
std::string lastErrorCopy() noexcept;
void setLastError(const std::string& text);
void clearLastError();

#endif
