#ifndef BVFMU_SIM_JAVA_VM_H
#define BVFMU_SIM_JAVA_VM_H

#include <string>
#include <vector>

// Which libjvm to load: --jvm; else the one found when bvfmu-sim was built
// or $JAVA_HOME's, in that order, the first whose runtime is at least the
// Java release the FMU needs (neededRelease; 0: any), or when neither is
// known to be, the first that exists. Returns the path, or empty when none exists.
std::string chooseJvmLibrary(const std::string& fromOption, int neededRelease);

// The Java release an unpacked FMU declares it needs (model.java.release in
// resources/model.properties); 0 when it declares none.
int neededJavaRelease(const std::string& fmuRoot);

// The Java release of the runtime that a libjvm belongs to, from the
// runtime's release file; 0 when unknown.
int runtimeRelease(const std::string& jvmLibrary);

// Loads libjvm with its symbols visible to libraries loaded later (the FMU
// finds the running VM through JNI_GetCreatedJavaVMs) and creates the VM on
// the calling thread. Throws Failure(ExitJavaVm). The VM lives until the
// process ends: a JVM cannot be created twice in one process, and destroying
// it would wait for any thread the model started.
void startJavaVm(const std::string& jvmLibrary, const std::string& classPath,
                 const std::vector<std::string>& vmOptions);

#endif
