#include "bridge/last_error.h"

namespace {

std::string& text() {
    thread_local std::string theLastError;
    return theLastError;
}

} // namespace

std::string lastErrorCopy() noexcept {
    try {
        return text();
    } catch (...) {
        return {};
    }
}

void setLastError(const std::string& newText) {
    try {
        text() = newText;
    } catch (...) {
        text().clear(); // out of memory: an empty reason rather than an exception at the C boundary
    }
}

void clearLastError() { text().clear(); }
