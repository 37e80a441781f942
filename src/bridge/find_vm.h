#ifndef BVFMU_BRIDGE_FIND_VM_H
#define BVFMU_BRIDGE_FIND_VM_H

#include <jni.h>

using GetCreatedJavaVMsFn = jint(JNICALL*)(JavaVM**, jsize, jsize*);

// JNI_GetCreatedJavaVMs of the VM library loaded in this process, whether the
// host linked it or loaded it with dlopen (global or local); null when no VM
// library is loaded.
GetCreatedJavaVMsFn findGetCreatedJavaVMs();

#endif
