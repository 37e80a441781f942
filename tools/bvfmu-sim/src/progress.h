#ifndef BVFMU_SIM_PROGRESS_H
#define BVFMU_SIM_PROGRESS_H

#include <chrono>
#include <cstdint>

// A one-line bar on stderr, drawn only on a terminal and only once a run has
// taken long enough to be worth watching.
struct Progress {
    bool enabled = false;
    bool shown = false;
    std::int64_t total = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastDrawn;
};

Progress startProgress(std::int64_t totalSteps, bool allowed);
void advanceProgress(Progress& progress, std::int64_t done, double time);
// Wipes the bar so that a message can take the line; the next advance redraws.
void clearProgress(Progress& progress);

#endif
