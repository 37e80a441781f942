#ifndef BVFMU_COMPANION_JAVA_RUNTIME_H
#define BVFMU_COMPANION_JAVA_RUNTIME_H

// The companion's side of the Java VM: finding or starting the VM, making the
// FMU's classes visible in it, and the calling thread's place in it.

#include <jni.h>

#include <map>
#include <string>
#include <vector>

namespace companion {

// The files of the FMU this companion belongs to, read once.
struct FmuFiles {
    std::string binaryFolder;              // binaries/<platform>, the companion's own folder
    std::string resources;                 // the resources folder
    std::vector<std::string> jars;         // resources/*.jar, real paths, by name
    std::map<std::string, std::string> properties; // resources/model.properties
    std::string modelClass;                // model.class, in JNI form (a/b/C)
};

// The resources folder of a resource location: a file: URI or a path; empty
// when it names no folder.
std::string resourceFolder(const char* location);

// Reads the FMU's files from its resources folder.
bool readFmuFiles(const std::string& binaryFolder, const std::string& resources, FmuFiles& files,
                  std::string& error);

// The Java release the FMU needs: that of bvfmu-java.jar, or model.java.release of model.properties when higher.
int minimumJavaRelease(const FmuFiles& files);

// The VM of this process, whether the host, another FMU or this companion
// started it.
struct Vm {
    JavaVM* vm = nullptr;
    bool startedByCompanion = false; // by a bvfmu companion: threads are attached once, as daemons
};

// The VM running in this process, or a new one started for the FMU
// (runtime found in the documented order, its jars on the class path, -Xrs,
// the declared options). False with the reason (what to do included).
bool obtainVm(const FmuFiles& files, Vm& vm, std::string& error);

// The calling thread's JNIEnv for the length of a scope: a thread the VM does
// not know is attached, once and as a daemon in a VM a companion started
// (detached when the thread ends), else for the scope alone.
class ThreadEnv {
public:
    explicit ThreadEnv(const Vm& vm);
    ~ThreadEnv();
    ThreadEnv(const ThreadEnv&) = delete;
    ThreadEnv& operator=(const ThreadEnv&) = delete;
    JNIEnv* env() const { return env_; }

private:
    JavaVM* vm_;
    JNIEnv* env_ = nullptr;
    bool detach_ = false;
};

// Attaches the calling thread to a companion-started VM for the rest of its
// life, unless the VM knows it already.
void attachForLife(JavaVM* vm);

// Makes the FMU's classes visible: checks the VM's version, refuses a class
// of the FMU's jars that differs from one the VM already sees, and appends
// the jars to the system class loader's search (JVMTI) when BrivatSim or the
// model class is missing. False with the reason.
bool prepareClasses(JNIEnv* env, JavaVM* vm, const FmuFiles& files, std::string& error);

// The describe-and-clear of a pending exception, as text; empty when none.
std::string takeException(JNIEnv* env);

} // namespace companion

#endif
