#ifndef BVFMU_SIM_JAVA_VM_H
#define BVFMU_SIM_JAVA_VM_H

#include <string>
#include <vector>

// Which libjvm to load: --jvm, else the one found when bvfmu-sim was built,
// else $JAVA_HOME's. Returns the path, or empty when none exists.
std::string chooseJvmLibrary(const std::string& fromOption);

// Loads libjvm with its symbols visible to libraries loaded later (the FMU
// finds the running VM through JNI_GetCreatedJavaVMs) and creates the VM on
// the calling thread. Throws Failure(ExitJavaVm). The VM lives until the
// process ends: a JVM cannot be created twice in one process, and destroying
// it would wait for any thread the model started.
void startJavaVm(const std::string& jvmLibrary, const std::string& classPath,
                 const std::vector<std::string>& vmOptions);

#endif
