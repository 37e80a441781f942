#ifndef BVFMU_TESTS_TEST_HOST_H
#define BVFMU_TESTS_TEST_HOST_H

// The test process as an FMI host with a running Java VM: it creates the VM
// (-Xcheck:jni, its output captured), runs the tests of one class-path
// variant, and after every test fails it if the VM reported a JNI fault, if a
// Java exception was left pending on the main thread, or if the main thread
// was detached.
//
// Variants: "Full" is the complete test double; "Without<Method>" (for
// instance "WithoutGetProp") lacks that one method; "WithoutClass" has no
// simulation class at all. The tests of a variant live in test suites named
// after it (WithoutGetProp.*); the tests of "Full" in any suite not named
// "Without...". A process runs one variant: --variant=<name>.

#include <jni.h>

#include <string>

namespace testHost {

using CreateJavaVMFn = jint(JNICALL*)(JavaVM**, void**, void*);

// Creates the VM with createVm and runs the tests. argv may hold
// --variant=<name> (default "Full") and any gtest flag. Without a
// --gtest_filter, defaultFilter selects the tests, or when it is empty the
// variant's own tests.
int run(int argc, char** argv, CreateJavaVMFn createVm, const std::string& defaultFilter = "");

// Runs the tests in a process without a VM; the per-test JNI checks are off.
int runWithoutVm(int argc, char** argv, const std::string& defaultFilter);

JavaVM* vm();
// The environment of the calling thread, which must be attached (the main
// thread, which created the VM, always is).
JNIEnv* env();
const std::string& variant();

// The class path of a variant: the script jar and, but for "WithoutClass",
// the variant's simulation-class jar.
std::string classPathOf(const std::string& variantName);

} // namespace testHost

#endif
