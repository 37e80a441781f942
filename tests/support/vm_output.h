#ifndef BVFMU_TESTS_VM_OUTPUT_H
#define BVFMU_TESTS_VM_OUTPUT_H

// Everything the test VM prints through its vfprintf hook (the VM's own
// messages, -Xcheck:jni warnings among them), kept for the checks that a test
// made no JNI mistake and forwarded to stderr so a failure stays readable.

#include <jni.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vmOutput {

// The "vfprintf" option to hand to JNI_CreateJavaVM.
JavaVMOption hookOption();

// A position in the captured output, for since().
std::size_t mark();
std::string since(std::size_t position);

// The lines from position on that report a JNI fault: -Xcheck:jni warnings
// ("WARNING in native method", "WARNING: JNI local refs: ...") and fatal JNI
// errors.
std::vector<std::string> jniWarningsSince(std::size_t position);

// A test that provokes a JNI warning on purpose calls this once it has seen
// it, so that the per-test check starts after it.
void acceptUpToHere();
std::size_t acceptedPosition();

} // namespace vmOutput

#endif
