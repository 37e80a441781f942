#include "bridge/conversions.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bridge/text_encoding.h"

namespace {

// Texts up to this many UTF-16 units convert on the stack; longer ones in a
// buffer of their own. (Not a std::vector: its instantiation for 16-bit
// units would be exported from the library.)
constexpr size_t stackUnits = 256;

struct UnitBuffer {
    explicit UnitBuffer(size_t count)
        : units(count <= stackUnits ? onStack : static_cast<uint16_t*>(std::malloc(count * sizeof(uint16_t)))) {}
    ~UnitBuffer() {
        if (units != onStack) std::free(units);
    }
    UnitBuffer(const UnitBuffer&) = delete;
    UnitBuffer& operator=(const UnitBuffer&) = delete;

    uint16_t onStack[stackUnits];
    uint16_t* units; // null when no memory was left
};

static_assert(sizeof(jchar) == sizeof(uint16_t), "jchar is a UTF-16 unit");

} // namespace

LocalRef<jstring> toJavaString(JNIEnv* env, const char* text) {
    if (!text) text = "";
    // Plain ASCII is the same in modified UTF-8: no conversion, no copy.
    const char* p = text;
    while (*p && !(static_cast<unsigned char>(*p) & 0x80)) ++p;
    if (!*p) return LocalRef<jstring>(env, env->NewStringUTF(text));

    const size_t length = static_cast<size_t>(p - text) + std::strlen(p);
    if (length > static_cast<size_t>(std::numeric_limits<jsize>::max())) return LocalRef<jstring>(env, nullptr);
    UnitBuffer buffer(length);
    if (!buffer.units) return LocalRef<jstring>(env, nullptr);
    const size_t count = textEncoding::utf8ToUtf16(text, length, buffer.units);
    return LocalRef<jstring>(
        env, env->NewString(reinterpret_cast<const jchar*>(buffer.units), static_cast<jsize>(count)));
}

std::string takeText(JNIEnv* env, jstring string) {
    LocalRef<jstring> owned(env, string);
    if (!string) return {};
    const jsize length = env->GetStringLength(string);
    if (length <= 0) return {};
    const size_t n = static_cast<size_t>(length);
    UnitBuffer buffer(n);
    if (!buffer.units) return {};
    // Copied out within the string's length: nothing to release, and no
    // exception can follow.
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(buffer.units));
    try {
        std::string text(textEncoding::maxUtf8Bytes(n), '\0');
        text.resize(textEncoding::utf16ToUtf8(buffer.units, n, &text[0]));
        return text;
    } catch (...) {
        return {}; // out of memory: an empty text rather than an exception at the C boundary
    }
}

namespace {

// A count read as atoi reads it (leading white space, optional sign, decimal
// digits up to the first other character; 0 without digits), with values
// beyond the 32-bit range saturated, over a Java string's UTF-16 units fed in
// pieces. Only ASCII matters to the reading, so the units give the same count
// as the string's UTF-8 bytes would.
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
