#ifndef BVFMU_BRIDGE_CONVERSIONS_H
#define BVFMU_BRIDGE_CONVERSIONS_H

// Conversions at the JNI boundary, each with one job.

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// Owns one local reference and deletes it on every path out.
template <typename T>
struct LocalRef {
    LocalRef() = default;
    LocalRef(JNIEnv* e, T r) : env(e), ref(r) {}
    LocalRef(LocalRef&& other) noexcept : env(other.env), ref(std::exchange(other.ref, nullptr)) {}
    LocalRef& operator=(LocalRef&&) = delete;
    LocalRef(const LocalRef&) = delete;
    ~LocalRef() {
        if (ref) env->DeleteLocalRef(ref);
    }
    T get() const { return ref; }

    JNIEnv* env = nullptr;
    T ref = nullptr;
};

// A Java string with exactly the characters of a UTF-8 text (instance name,
// resource location, key); a null text becomes "". Plain ASCII goes to
// NewStringUTF as it is; any other text is decoded into UTF-16 for NewString,
// each ill-formed byte sequence becoming U+FFFD (see text_encoding.h). Null
// when the string cannot be made (no memory).
LocalRef<jstring> toJavaString(JNIEnv* env, const char* text);

// The characters of a Java string as an own text in standard UTF-8 (a
// character beyond U+FFFF as its 4-byte sequence); a lone surrogate and
// U+0000, which a C text cannot hold, become U+FFFD. A null string reads as
// "". Deletes the local reference of the string.
std::string takeText(JNIEnv* env, jstring string);

// The count in a Java string, read as atoi reads it (leading white space,
// optional sign, decimal digits up to the first other character; 0 without
// digits), with values beyond the 32-bit range saturated. A null string
// reads as 0. Deletes the reference.
int32_t takeCount(JNIEnv* env, jstring string);

// A fresh Java double array holding count values; null when it cannot be made.
LocalRef<jdoubleArray> toJavaDoubles(JNIEnv* env, const double* values, size_t count);

// Copies the leading elements of a Java double array into dest, at most
// capacity of them, and deletes the array's reference. A null array gives
// nothing. Returns the number of elements stored.
size_t takeDoubles(JNIEnv* env, jdoubleArray array, double* dest, size_t capacity);

#endif
