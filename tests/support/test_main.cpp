// The test host that links the VM library: creates the VM of its variant and
// runs the tests (see test_host.h).
#include <dlfcn.h>
#include <jni.h>

#include "jni_recorder.h"
#include "test_host.h"

int main(int argc, char** argv) {
    // The recorder counts the JNI calls made from the library's own code
    // (looked up by name: the address of the definition, not of a stub).
    jniRecorder::countCallsFrom(dlsym(RTLD_DEFAULT, "fmi2Instantiate"));
    return testHost::run(argc, argv, &JNI_CreateJavaVM);
}
