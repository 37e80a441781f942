#include "bridge/java_methods.h"

#include <atomic>

namespace {

// clang-format off
const JavaMethodRow javaMethods[] = {
    // name                 signature                                                   static
    {"create",            "()Lbrivat/vantrel/BrivatSim;",                               true},
    {"doInitConnection",  "()Z",                                                        false},
    {"doInstantiate",     "(Ljava/lang/String;Ljava/lang/String;)Z",                    false},
    {"getLasterror",      "()Ljava/lang/String;",                                       false},
    {"getProp",           "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",   false},
    {"doSetupExperiment", "(Ljava/lang/String;DZD)Z",                                   false},
    {"doInitializeModel", "(Ljava/lang/String;)Z",                                      false},
    {"setReal",           "(Ljava/lang/String;ID)V",                                    false},
    {"getData",           "(Ljava/lang/String;)[D",                                     false},
    {"doStepModel",       "(Ljava/lang/String;DD[D)Z",                                  false},
    {"doTerminate",       "(Ljava/lang/String;)V",                                      false},
    {"doFreeInstance",    "(Ljava/lang/String;)V",                                      false},
};
// clang-format on

static_assert(sizeof(javaMethods) / sizeof(javaMethods[0]) == javaMethodCount, "one row per Java method");

// Indexed by PropertyKey, so the order must match that enum.
const char* const propertyKeyTexts[] = {"number_of_reals", "number_of_inputs", "number_of_outputs"};

// Made when first needed and kept for the process, as the class is. Read by
// every count: a cache line of their own, which nothing writes once made.
alignas(64) std::atomic<jstring> propertyKeys[3] = {};

} // namespace

const JavaMethodRow& javaMethod(JavaMethod method) { return javaMethods[static_cast<size_t>(method)]; }

bool describeAndClear(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jstring makeJavaText(JNIEnv* env, const char* text) {
    const LocalRef<jstring> local = toJavaString(env, text);
    if (!local.get()) {
        describeAndClear(env);
        return nullptr;
    }
    // The local reference ends with this scope; the global one stays valid on other threads and
    // after the EnvScope closes.
    return static_cast<jstring>(env->NewGlobalRef(local.get()));
}

void deleteJavaText(JNIEnv* env, jstring text) {
    if (env && text) env->DeleteGlobalRef(text);
}

jstring propertyKey(JNIEnv* env, PropertyKey key) {
    std::atomic<jstring>& slot = propertyKeys[static_cast<size_t>(key)];
    jstring known = slot.load(std::memory_order_acquire);
    if (known) return known;
    const jstring made = makeJavaText(env, propertyKeyTexts[static_cast<size_t>(key)]);
    // Nothing is stored on failure, so the next call tries again.
    if (!made) return nullptr;
    // Threads that make the key at the same moment keep the first one stored.
    if (slot.compare_exchange_strong(known, made, std::memory_order_acq_rel)) return made;
    // The failed exchange has put the other thread's reference into known; the one made here is
    // surplus.
    env->DeleteGlobalRef(made);
    return known;
}

jmethodID detail::lookup(ThreadSession& t, JavaMethod method) {
    const JavaMethodRow& row = javaMethods[static_cast<size_t>(method)];
    ClassMethods* cache = nullptr;
    jclass simClass = nullptr;
    jclass objectClass = nullptr; // a local reference, asked for below
    if (row.isStatic) {
        simClass = simClassOf(t);
        cache = t.methods;
    } else if (t.objectMethods) {
        cache = t.objectMethods;
        simClass = cache->simClass;
    } else if (t.simObject) {
        // The object's class has no record (more simulation classes than are
        // kept): its methods are looked up in its own class at every call.
        objectClass = t.env->GetObjectClass(t.simObject);
        simClass = objectClass;
    }
    if (!simClass) return nullptr;
    const size_t index = static_cast<size_t>(method);
    if (cache) {
        const MethodLookup state = cache->lookups[index].load(std::memory_order_acquire);
        if (state == MethodLookup::found) return cache->ids[index].load(std::memory_order_relaxed);
        if (state == MethodLookup::missing) return nullptr;
    }
    const jmethodID id = row.isStatic ? t.env->GetStaticMethodID(simClass, row.name, row.signature)
                                      : t.env->GetMethodID(simClass, row.name, row.signature);
    // A missing method is an expected answer here, not an error to print.
    if (!id && t.env->ExceptionCheck()) t.env->ExceptionClear();
    if (objectClass) t.env->DeleteLocalRef(objectClass);
    if (cache) {
        // Threads that look the method up at the same moment store the same
        // answer; a method found stays found, whatever another thread's
        // lookup failed on.
        if (id) {
            cache->ids[index].store(id, std::memory_order_relaxed);
            cache->lookups[index].store(MethodLookup::found, std::memory_order_release);
        } else {
            MethodLookup expected = MethodLookup::notYet;
            cache->lookups[index].compare_exchange_strong(expected, MethodLookup::missing, std::memory_order_acq_rel);
        }
    }
    return id;
}

std::string callGetLasterror() {
    JNIEnv* env = threadSession().env;
    const jobject text = callObject(JavaMethod::getLasterror);
    // Also covers a null env, for which callObject answers null.
    if (!text) return {};
    std::string result = takeText(env, static_cast<jstring>(text));
    describeAndClear(env);
    return result;
}

int32_t callCountProperty(JavaText instanceName, PropertyKey key) {
    JNIEnv* env = threadSession().env;
    // Checked before the call because propertyKey may use env to make the key.
    if (!env) return 0;
    const jobject text = callObject(JavaMethod::getProp, instanceName, JavaText{propertyKey(env, key)});
    return text ? takeCount(env, static_cast<jstring>(text)) : 0;
}

std::optional<size_t> callGetData(JavaText instanceName, double* dest, size_t capacity) {
    JNIEnv* env = threadSession().env;
    jobject array = nullptr;
    const CallOutcome outcome = detail::call(
        JavaMethod::getData,
        [&](JNIEnv* e, jobject target, jmethodID id, auto... a) { array = e->CallObjectMethod(target, id, a...); },
        instanceName);
    if (outcome == CallOutcome::threw) {
        if (array) env->DeleteLocalRef(array);
        return std::nullopt;
    }
    return array ? takeDoubles(env, static_cast<jdoubleArray>(array), dest, capacity) : 0;
}
