#include "bridge/jvm_session.h"

namespace {

constexpr const char* simClassName = "brivat/vantrel/BrivatSim";
constexpr jsize maxVms = 4;

} // namespace

JvmSession& session() {
    static JvmSession theSession;
    return theSession;
}

JavaVM* findVm() {
    JvmSession& s = session();
    // The VM library may be loaded after this library: look again until found.
    if (!s.getCreatedJavaVMs) s.getCreatedJavaVMs = findGetCreatedJavaVMs();
    if (!s.getCreatedJavaVMs) return nullptr;

    jsize count = 0;
    if (s.getCreatedJavaVMs(nullptr, 0, &count) != JNI_OK || count <= 0) return nullptr;
    JavaVM* vms[maxVms] = {};
    jsize listed = 0;
    if (s.getCreatedJavaVMs(vms, count < maxVms ? count : maxVms, &listed) != JNI_OK ||
        listed <= 0) {
        return nullptr;
    }
    return vms[0];
}

bool acquireEnv() {
    JvmSession& s = session();
    s.env = nullptr;
    s.simClass = nullptr;
    JavaVM* vm = findVm();
    if (!vm) return false;
    s.vm = vm;

    bool attachedHere = false;
    void* env = nullptr;
    const jint got = vm->GetEnv(&env, JNI_VERSION_1_8);
    if (got == JNI_EDETACHED) {
        if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return false;
        attachedHere = true;
    } else if (got != JNI_OK) {
        return false;
    }
    s.env = static_cast<JNIEnv*>(env);

    s.simClass = s.env->FindClass(simClassName);
    // A missing class leaves NoClassDefFoundError pending; no JNI call may follow it.
    if (s.env->ExceptionCheck()) {
        s.env->ExceptionClear();
        s.simClass = nullptr;
    }
    return attachedHere;
}

void releaseEnv(bool attachedHere) {
    if (!attachedHere) return;
    if (JavaVM* vm = findVm()) vm->DetachCurrentThread();
}

EnvScope::EnvScope() {
    JvmSession& s = session();
    outerClass = s.depth > 0 ? s.simClass : nullptr;
    ++s.depth;
    attachedHere = acquireEnv();
    env = s.env;
}

EnvScope::~EnvScope() {
    JvmSession& s = session();
    if (env && s.simClass) env->DeleteLocalRef(s.simClass);
    --s.depth;
    // The outer scope goes on with its own class reference; after the
    // outermost scope no class reference is live.
    s.simClass = outerClass;
    releaseEnv(attachedHere);
}
