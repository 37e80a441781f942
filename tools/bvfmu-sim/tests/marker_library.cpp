// A shared library that, once loaded, leaves a file behind: a test that
// plants it where a hostile FMU points proves it was never loaded.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void leaveMarker()
{
    if (const char* path = std::getenv("BVFMU_SIM_TEST_MARKER")) {
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fputs("loaded\n", file);
            std::fclose(file);
        }
    }
}
