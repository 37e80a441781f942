/*
 * Collects the text the VM prints through its vfprintf hook and picks out the lines that report
 * JNI faults. The hook appends each formatted message to one growing string, so a position is that
 * string's length at some moment and stays valid, because nothing here shortens the string. A test
 * takes a position, runs JNI code and asks for the fault lines after it. One mutex guards both the
 * string and the accepted position.
 */
#include "vm_output.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vmOutput {
namespace {

std::mutex lock;
std::string captured;
std::size_t accepted = 0;

// Called by the VM on any of its threads; it must not call back into the VM.
jint JNICALL capture(FILE* stream, const char* format, va_list args) {
    // The measuring pass consumes a va_list, so it works on a copy and leaves args intact for the
    // second vsnprintf.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) return length;
    // One extra byte for the terminator vsnprintf writes; the resize below drops it, so captured
    // holds no stray NULs.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    {
        std::lock_guard<std::mutex> guard(lock);
        captured += text;
    }
    std::fputs(text.c_str(), stream == stdout ? stdout : stderr);
    return length;
}

bool reportsJniFault(const std::string& line) {
    static const char* const markers[] = {
        "in native method",            // WARNING / FATAL ERROR in native method: ...
        "JNI local refs",              // local reference capacity exceeded
        "JNI call made",               // with exception pending / without checking exceptions
        "Calling other JNI functions", // inside a critical region
    };
    for (const char* m : markers) {
        if (line.find(m) != std::string::npos) return true;
    }
    return line.rfind("WARNING", 0) == 0 || line.rfind("FATAL ERROR", 0) == 0;
}

} // namespace

JavaVMOption hookOption() {
    JavaVMOption option{};
    option.optionString = const_cast<char*>("vfprintf");
    option.extraInfo = reinterpret_cast<void*>(&capture);
    return option;
}

std::size_t mark() {
    std::lock_guard<std::mutex> guard(lock);
    return captured.size();
}

std::string since(std::size_t position) {
    std::lock_guard<std::mutex> guard(lock);
    return position < captured.size() ? captured.substr(position) : std::string();
}

std::vector<std::string> jniWarningsSince(std::size_t position) {
    const std::string text = since(position);
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (reportsJniFault(line)) found.push_back(std::move(line));
        // Steps over the newline. A last line without one gives end == text.size(), so start
        // passes the end and the loop stops.
        start = end + 1;
    }
    return found;
}

void acceptUpToHere() {
    // mark() takes the same non-recursive mutex, so it has to return before the guard below is
    // taken, or this thread would deadlock.
    const std::size_t here = mark();
    std::lock_guard<std::mutex> guard(lock);
    accepted = here;
}

std::size_t acceptedPosition() {
    std::lock_guard<std::mutex> guard(lock);
    return accepted;
}

} // namespace vmOutput
