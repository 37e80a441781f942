/*
 * Picks the names for the target system at compile time; building for any other system stops with
 * an error.
 */
#include "platform.h"

PlatformNames platformNames()
{
#if defined(__APPLE__)
    return {"darwin64", ".dylib", "lib/server/libjvm.dylib"};
#elif defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    return {"linux64", ".so", "lib/server/libjvm.so"};
#else
#error "bvfmu-sim knows the FMU binary folder of 64-bit Linux and macOS only"
#endif
}
