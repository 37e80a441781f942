// The test host that links the VM library: creates the VM of its variant and
// runs the tests (see test_host.h).
#include <jni.h>

#include "test_host.h"

int main(int argc, char** argv) { return testHost::run(argc, argv, &JNI_CreateJavaVM); }
