#ifndef BVFMU_SIM_PROBLEM_H
#define BVFMU_SIM_PROBLEM_H

#include <cstddef>
#include <string>
#include <vector>

// One finding: where it is (an archive entry, "modelDescription.xml:LINE")
// and what is wrong, printed as "<where>: <what>". A finding that makes the
// FMU unusable for a run (a value reference that is no number, a binary name
// that is no C identifier) blocks the run; the others only `validate` shows.
struct Problem {
    std::string where;
    std::string what;
    bool blocksRun = false;
    bool more = false; // the last entry of a list cut by addProblem: further problems are not listed
};

// A list keeps the first problemLimit problems, so that a small hostile file
// (one attribute of millions of bad indices) cannot make it gigabytes. Past
// them it keeps the first blocking problem, so that a run still refuses the
// FMU, and one entry, last, that says further problems are not listed.
extern const std::size_t problemLimit; // 1000
void addProblem(std::vector<Problem>& problems, Problem problem);

// Whether addProblem left problems out of the list: every further one but a
// first blocking one is dropped.
inline bool problemsCut(const std::vector<Problem>& problems) { return !problems.empty() && problems.back().more; }

// The problems a list names, its entries but the one that says it was cut.
std::size_t listedProblems(const std::vector<Problem>& problems);

#endif
