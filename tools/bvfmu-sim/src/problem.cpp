#include "problem.h"

#include <algorithm>

const std::size_t problemLimit = 1000;

void addProblem(std::vector<Problem>& problems, Problem problem)
{
    if (problems.size() < problemLimit) {
        problems.push_back(std::move(problem));
        return;
    }
    // Past the limit: the entry at problemLimit is the first blocking problem
    // after the listed ones, or the note that the list was cut.
    const bool blockerKept = problems.size() > problemLimit && !problems[problemLimit].more;
    if (problem.blocksRun && !blockerKept) {
        problems.insert(problems.begin() + static_cast<std::ptrdiff_t>(problemLimit), std::move(problem));
        return;
    }
    if (!problemsCut(problems)) {
        problems.push_back({problem.where,
                            "further problems from here on are not listed (only the first " +
                                std::to_string(problemLimit) + " are)",
                            false, true});
    }
}

std::size_t listedProblems(const std::vector<Problem>& problems)
{
    return static_cast<std::size_t>(
        std::count_if(problems.begin(), problems.end(), [](const Problem& problem) { return !problem.more; }));
}
