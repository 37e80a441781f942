// Finding the VM library in the process: the only platform-specific code.
#include "bridge/find_vm.h"

#include <dlfcn.h>

#include <cstring>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#else
#include <link.h>
#endif

namespace {

#ifdef __APPLE__
constexpr const char* vmLibraryName = "/libjvm.dylib";
#else
constexpr const char* vmLibraryName = "/libjvm.so";
#endif

bool endsWith(const char* text, const char* suffix) {
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

GetCreatedJavaVMsFn symbolIn(void* handle) {
    void* symbol = dlsym(handle, "JNI_GetCreatedJavaVMs");
    GetCreatedJavaVMsFn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(symbol), "function and data pointers differ in size");
    std::memcpy(&fn, &symbol, sizeof(fn));
    return fn;
}

// A VM library loaded with RTLD_LOCAL is invisible to RTLD_DEFAULT: find it
// among the loaded images and take a handle without loading anything new.
GetCreatedJavaVMsFn fromLoadedImage(const char* path) {
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    return handle ? symbolIn(handle) : nullptr;
}

#ifndef __APPLE__
int visitImage(dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name && endsWith(info->dlpi_name, vmLibraryName)) {
        *static_cast<GetCreatedJavaVMsFn*>(data) = fromLoadedImage(info->dlpi_name);
        return *static_cast<GetCreatedJavaVMsFn*>(data) ? 1 : 0;
    }
    return 0;
}
#endif

} // namespace

GetCreatedJavaVMsFn findGetCreatedJavaVMs() {
    if (GetCreatedJavaVMsFn fn = symbolIn(RTLD_DEFAULT)) return fn;
    GetCreatedJavaVMsFn found = nullptr;
#ifdef __APPLE__
    const uint32_t count = _dyld_image_count();
    for (uint32_t i = 0; i < count && !found; ++i) {
        const char* name = _dyld_get_image_name(i);
        if (name && endsWith(name, vmLibraryName)) found = fromLoadedImage(name);
    }
#else
    dl_iterate_phdr(visitImage, &found);
#endif
    return found;
}
