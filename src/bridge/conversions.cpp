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

int32_t takeCount(JNIEnv* env, jstring string) {
    LocalRef<jstring> owned(env, string);
    if (!string) return 0;
    const char* chars = env->GetStringUTFChars(string, nullptr);
    if (!chars) return 0;
    const int32_t count = parseCount(chars);
    env->ReleaseStringUTFChars(string, chars);
    return count;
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
