#ifndef BVFMU_SIM_PROBLEM_H
#define BVFMU_SIM_PROBLEM_H

#include <string>

// One finding: where it is (an archive entry, "modelDescription.xml:LINE")
// and what is wrong, printed as "<where>: <what>". A finding that makes the
// FMU unusable for a run (a value reference that is no number, a binary name
// that is no C identifier) blocks the run; the others only `validate` shows.
struct Problem {
    std::string where;
    std::string what;
    bool blocksRun = false;
};

#endif
