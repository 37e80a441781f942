#include "bridge/java_methods.h"

namespace {

// clang-format off
const JavaMethodRow javaMethods[] = {
    // name                 signature                                                   static check before
    {"create",            "()Lbrivat/vantrel/BrivatSim;",                               true,  false},
    {"doInitConnection",  "()Z",                                                        false, false},
    {"doInstantiate",     "(Ljava/lang/String;Ljava/lang/String;)Z",                    false, true},
    {"getLasterror",      "()Ljava/lang/String;",                                       false, false},
    {"getProp",           "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",   false, false},
    {"doSetupExperiment", "(Ljava/lang/String;DZD)Z",                                   false, false},
    {"doInitializeModel", "(Ljava/lang/String;)Z",                                      false, false},
    {"setReal",           "(Ljava/lang/String;ID)V",                                    false, true},
    {"getData",           "(Ljava/lang/String;)[D",                                     false, true},
    {"doStepModel",       "(Ljava/lang/String;DD[D)Z",                                  false, true},
    {"doTerminate",       "(Ljava/lang/String;)V",                                      false, false},
    {"doFreeInstance",    "(Ljava/lang/String;)V",                                      false, false},
};
// clang-format on

static_assert(sizeof(javaMethods) / sizeof(javaMethods[0]) ==
                  static_cast<size_t>(JavaMethod::doFreeInstance) + 1,
              "one row per Java method");

} // namespace

const JavaMethodRow& javaMethod(JavaMethod method) { return javaMethods[static_cast<size_t>(method)]; }

bool describeAndClear(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jmethodID detail::lookup(JNIEnv* env, const JavaMethodRow& row) {
    jclass simClass = session().simClass;
    if (!simClass) return nullptr;
    const jmethodID id = row.isStatic ? env->GetStaticMethodID(simClass, row.name, row.signature)
                                      : env->GetMethodID(simClass, row.name, row.signature);
    // A missing method is an expected answer here, not an error to print.
    if (!id && env->ExceptionCheck()) env->ExceptionClear();
    return id;
}

std::string callGetLasterror() {
    JNIEnv* env = session().env;
    const jobject text = callObject(JavaMethod::getLasterror);
    if (!text) return {};
    std::string result = takeText(env, static_cast<jstring>(text));
    describeAndClear(env);
    return result;
}

int32_t callCountProperty(const char* instanceName, const char* key) {
    JNIEnv* env = session().env;
    const jobject text = callObject(JavaMethod::getProp, instanceName, key);
    if (!text) return 0;
    const int32_t count = takeCount(env, static_cast<jstring>(text));
    describeAndClear(env);
    return count;
}

size_t callGetData(const char* instanceName, double* dest, size_t capacity) {
    JNIEnv* env = session().env;
    const jobject array = callObject(JavaMethod::getData, instanceName);
    if (!array) return 0;
    const size_t stored = takeDoubles(env, static_cast<jdoubleArray>(array), dest, capacity);
    describeAndClear(env);
    return stored;
}
