// A shared library with an exported function that is none of FMI's.
extern "C" __attribute__((visibility("default"))) int notAnFmu() { return 0; }
