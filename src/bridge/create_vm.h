#ifndef BVFMU_BRIDGE_CREATE_VM_H
#define BVFMU_BRIDGE_CREATE_VM_H

// Starting a Java VM through a runtime's JNI_CreateJavaVM, for the two parts
// that start one when the process has none: the companion and bvfmu-sim.

#include <jni.h>

#include <string>
#include <vector>

using CreateJavaVmFn = jint(JNICALL*)(JavaVM**, void**, void*);

// Creates the VM with these option texts (unrecognized ones refused) on the
// calling thread, which stays attached. Returns what JNI_CreateJavaVM
// returned; vm is set when it is JNI_OK.
inline jint createJavaVm(CreateJavaVmFn create, const std::vector<std::string>& texts, JavaVM*& vm) {
    std::vector<JavaVMOption> options(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        options[i].optionString = const_cast<char*>(texts[i].c_str()); // JNI only reads it
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_8;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    return create(&vm, reinterpret_cast<void**>(&env), &arguments);
}

#endif
