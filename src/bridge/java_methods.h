#ifndef BVFMU_BRIDGE_JAVA_METHODS_H
#define BVFMU_BRIDGE_JAVA_METHODS_H

// The one table of Java methods of the simulation class, and the helpers
// through which every Java call goes: lookup, argument conversion, the call,
// the exception check and the result conversion. They work within an open
// EnvScope; without a JNIEnv they behave as for a missing method.
//
// Method IDs are looked up once per simulation class (ClassMethods, below)
// and kept for every acquisition that finds the same class. The instance
// name comes as a Java string the record holds, the property keys as Java
// strings made once.
//
// No JNI call is ever made with an exception pending: a failed lookup's
// NoSuchMethodError is cleared silently, and an exception thrown by a Java
// method is described and cleared; the call then counts as failed.

#include <jni.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "bridge/conversions.h"
#include "bridge/jvm_session.h"
#include "bridge/sim_object.h"

enum class JavaMethod {
    create,
    doInitConnection,
    doInstantiate,
    getLasterror,
    getProp,
    doSetupExperiment,
    doInitializeModel,
    setReal,
    getData,
    doStepModel,
    doTerminate,
    doFreeInstance,
};

struct JavaMethodRow {
    const char* name;
    const char* signature;
    bool isStatic;
};

const JavaMethodRow& javaMethod(JavaMethod method);

constexpr std::size_t javaMethodCount = static_cast<std::size_t>(JavaMethod::doFreeInstance) + 1;

// Where the lookup of one method in one class stands.
enum class MethodLookup : unsigned char { notYet, found, missing };

// A simulation class and the IDs of its methods, each looked up when first
// needed. Threads that look a method up at the same moment store the same
// answer. A record is made once per class and never removed (its class is
// never unloaded while the record's global reference holds it).
struct ClassMethods {
    jclass simClass = nullptr; // global reference
    std::atomic<jmethodID> ids[javaMethodCount] = {};
    std::atomic<MethodLookup> lookups[javaMethodCount] = {};
};

// Describes and clears a pending exception; true when one was pending.
bool describeAndClear(JNIEnv* env);

// A list of doubles handed to Java as a fresh double array.
struct Doubles {
    const double* values;
    size_t count;
};

// A Java string made beforehand (a global reference); null when it could not
// be made, which fails the call as a failed conversion does.
struct JavaText {
    jstring ref;
};

// The keys of the counts that getProp answers.
enum class PropertyKey { numberOfReals, numberOfInputs, numberOfOutputs };

// The key's Java string, made once for the process; null when it cannot be made.
jstring propertyKey(JNIEnv* env, PropertyKey key);

// The instance name as a global Java string, for the record to hold; null
// when it cannot be made. Deleted with deleteJavaText.
jstring makeJavaText(JNIEnv* env, const char* text);
void deleteJavaText(JNIEnv* env, jstring text);

enum class CallOutcome { missing, threw, returned };

namespace detail {

template <typename T>
struct CallArg {
    CallArg(JNIEnv*, T v) : value(v) {}
    bool ok() const { return true; }
    T get() const { return value; }
    T value;
};

template <>
struct CallArg<const char*> {
    CallArg(JNIEnv* env, const char* text) : ref(toJavaString(env, text)) {}
    bool ok() const { return ref.get() != nullptr; }
    jstring get() const { return ref.get(); }
    LocalRef<jstring> ref;
};

template <>
struct CallArg<JavaText> {
    CallArg(JNIEnv*, JavaText t) : ref(t.ref) {}
    bool ok() const { return ref != nullptr; }
    jstring get() const { return ref; }
    jstring ref;
};

template <>
struct CallArg<Doubles> {
    CallArg(JNIEnv* env, Doubles d) : ref(toJavaDoubles(env, d.values, d.count)) {}
    bool ok() const { return ref.get() != nullptr; }
    jdoubleArray get() const { return ref.get(); }
    LocalRef<jdoubleArray> ref;
};

// The method's ID: a static method's in the acquisition's class, an instance
// method's in the class of the simulation object called; from the class's
// ClassMethods when it has one.
jmethodID lookup(ThreadSession& t, JavaMethod method);

// Looks the method up, converts the arguments, lets invoke make the call and
// handles the exception. invoke(env, target, methodID, converted args...).
template <typename Invoke, typename... Args>
CallOutcome call(JavaMethod method, Invoke invoke, Args... args) {
    ThreadSession& t = threadSession();
    JNIEnv* env = t.env;
    if (!env) return CallOutcome::missing;
    const jobject target = javaMethod(method).isStatic ? static_cast<jobject>(simClassOf(t)) : currentSimObject(t);
    if (!target) return CallOutcome::missing;
    const jmethodID id = lookup(t, method);
    if (!id) return CallOutcome::missing;

    std::tuple<CallArg<Args>...> converted(CallArg<Args>(env, args)...);
    const bool convertedAll = std::apply([](const auto&... a) { return (true && ... && a.ok()); }, converted);
    if (!convertedAll) {
        describeAndClear(env);
        return CallOutcome::threw;
    }
    std::apply([&](const auto&... a) { invoke(env, target, id, a.get()...); }, converted);
    return describeAndClear(env) ? CallOutcome::threw : CallOutcome::returned;
}

} // namespace detail

// A boolean method: its answer, false when it threw; nullopt when missing.
template <typename... Args>
std::optional<bool> callBoolean(JavaMethod method, Args... args) {
    jboolean result = JNI_FALSE;
    const CallOutcome outcome = detail::call(
        method,
        [&](JNIEnv* env, jobject target, jmethodID id, auto... a) {
            result = env->CallBooleanMethod(target, id, a...);
        },
        args...);
    if (outcome == CallOutcome::missing) return std::nullopt;
    return outcome == CallOutcome::returned && result != JNI_FALSE;
}

// A void method: whether it was missing, threw or returned.
template <typename... Args>
CallOutcome callVoid(JavaMethod method, Args... args) {
    return detail::call(
        method, [](JNIEnv* env, jobject target, jmethodID id, auto... a) { env->CallVoidMethod(target, id, a...); },
        args...);
}

// A method answering an object; the caller owns the local reference.
template <typename... Args>
jobject callObject(JavaMethod method, Args... args) {
    jobject result = nullptr;
    const CallOutcome outcome = detail::call(
        method,
        [&](JNIEnv* env, jobject target, jmethodID id, auto... a) {
            if (javaMethod(method).isStatic) {
                result = env->CallStaticObjectMethod(static_cast<jclass>(target), id, a...);
            } else {
                result = env->CallObjectMethod(target, id, a...);
            }
        },
        args...);
    if (outcome == CallOutcome::threw && result) {
        threadSession().env->DeleteLocalRef(result);
        result = nullptr;
    }
    return result;
}

// The simulation object's description of its latest failure; "" when the
// method is missing, threw or answered null.
std::string callGetLasterror();

// getProp(instance name, key) read as a count; 0 when missing or not a number.
int32_t callCountProperty(JavaText instanceName, PropertyKey key);

// getData(instance name) stored into dest, at most capacity values. Returns
// the number stored, 0 when missing, null or empty; nullopt when it threw.
std::optional<size_t> callGetData(JavaText instanceName, double* dest, size_t capacity);

#endif
