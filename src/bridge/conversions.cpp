#include "bridge/conversions.h"

#include <limits>

int32_t parseCount(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';

    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit; // saturate, keep reading digits
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

LocalRef<jstring> toJavaString(JNIEnv* env, const char* text) {
    return LocalRef<jstring>(env, env->NewStringUTF(text ? text : ""));
}

std::string takeText(JNIEnv* env, jstring string) {
    LocalRef<jstring> owned(env, string);
    if (!string) return {};
    const char* chars = env->GetStringUTFChars(string, nullptr);
    if (!chars) return {};
    std::string text;
    try {
        text = chars;
    } catch (...) {
        text.clear();
    }
    env->ReleaseStringUTFChars(string, chars);
    return text;
}

namespace {

// parseCount over a Java string's UTF-16 units, fed in pieces. Only ASCII
// matters to the reading, so the units give the same count as the string's
// UTF-8 bytes would.
struct CountReader {
    enum Phase { space, sign, digits, done };
    Phase phase = space;
    bool negative = false;
    int64_t magnitude = 0;

    void feed(const jchar* units, jsize n) {
        constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
        for (jsize i = 0; i < n && phase != done; ++i) {
            const jchar u = units[i];
            if (phase == space) {
                if (u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r') continue;
                phase = sign;
                if (u == '+' || u == '-') {
                    negative = u == '-';
                    phase = digits;
                    continue;
                }
            }
            if (u < '0' || u > '9') {
                phase = done;
                break;
            }
            phase = digits;
            magnitude = magnitude * 10 + (u - '0');
            if (magnitude > limit) magnitude = limit; // saturate, keep reading digits
        }
    }

    int32_t count() const {
        const int64_t value = negative ? -magnitude : magnitude;
        if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(value);
    }
};

} // namespace

int32_t takeCount(JNIEnv* env, jstring string) {
    LocalRef<jstring> owned(env, string);
    if (!string) return 0;
    // Copied out in pieces, within the string's length: nothing to release,
    // and no exception can follow.
    const jsize length = env->GetStringLength(string);
    CountReader reader;
    jchar piece[32];
    constexpr jsize pieceLength = static_cast<jsize>(sizeof(piece) / sizeof(piece[0]));
    for (jsize start = 0; start < length && reader.phase != CountReader::done; start += pieceLength) {
        const jsize n = length - start < pieceLength ? length - start : pieceLength;
        env->GetStringRegion(string, start, n, piece);
        reader.feed(piece, n);
    }
    return reader.count();
}

LocalRef<jdoubleArray> toJavaDoubles(JNIEnv* env, const double* values, size_t count) {
    const jsize length = static_cast<jsize>(count);
    LocalRef<jdoubleArray> array(env, env->NewDoubleArray(length));
    if (array.get() && length > 0) env->SetDoubleArrayRegion(array.get(), 0, length, values);
    return array;
}

size_t takeDoubles(JNIEnv* env, jdoubleArray array, double* dest, size_t capacity) {
    LocalRef<jdoubleArray> owned(env, array);
    if (!array) return 0;
    const jsize length = env->GetArrayLength(array);
    if (length <= 0 || capacity == 0) return 0;
    const size_t stored = static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity;
    env->GetDoubleArrayRegion(array, 0, static_cast<jsize>(stored), dest);
    return stored;
}
