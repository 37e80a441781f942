#ifndef BVFMU_BRIDGE_LAST_ERROR_H
#define BVFMU_BRIDGE_LAST_ERROR_H

// The process-wide reason of the latest failed connection or Java call.
// Readers take it right after the call that set it, on the same thread.

#include <string>

const std::string& lastError();
void setLastError(const std::string& text);
void clearLastError();

#endif
