/*
 * Draws a one-line progress bar on stderr that overwrites itself with a carriage return. The
 * Progress that startProgress fills holds the times and flags by which advanceProgress decides
 * whether to draw; clearProgress wipes the line and lets the next draw skip the redraw interval.
 */
#include "progress.h"

#include <cstdio>

#include <unistd.h>

namespace {
constexpr auto firstDrawAfter = std::chrono::milliseconds(300);
constexpr auto redrawEvery = std::chrono::milliseconds(100);
constexpr int barWidth = 40;
} // namespace

Progress startProgress(std::int64_t totalSteps, bool allowed)
{
    Progress progress;
    // A total of 0 turns the bar off, so the division by progress.total further down never sees
    // zero.
    progress.enabled = allowed && totalSteps > 0 && isatty(STDERR_FILENO) == 1;
    progress.total = totalSteps;
    progress.started = std::chrono::steady_clock::now();
    progress.lastDrawn = progress.started;
    return progress;
}

void advanceProgress(Progress& progress, std::int64_t done, double time)
{
    // Reading the clock costs little, but a million steps need not read it a
    // million times.
    if (!progress.enabled || (done % 64 != 0 && done != progress.total)) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The last step skips the redraw interval but not the first 300 ms, so a short run prints
    // nothing.
    if (now - progress.started < firstDrawAfter ||
        (progress.shown && now - progress.lastDrawn < redrawEvery && done != progress.total)) {
        return;
    }
    progress.lastDrawn = now;
    progress.shown = true;
    const double fraction = static_cast<double>(done) / static_cast<double>(progress.total);
    // Truncated: 250 of 1000 steps fill 10 of 40 places.
    const int filled = static_cast<int>(fraction * barWidth);
    char bar[barWidth + 1];
    for (int i = 0; i < barWidth; ++i) {
        bar[i] = i < filled ? '#' : '-';
    }
    bar[barWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  step %lld/%lld  t=%.6g\033[K", bar,
                 static_cast<int>(fraction * 100.0), static_cast<long long>(done),
                 static_cast<long long>(progress.total), time);
    std::fflush(stderr);
}

void clearProgress(Progress& progress)
{
    if (progress.shown) {
        std::fputs("\r\033[K", stderr);
        progress.shown = false;
    }
}
