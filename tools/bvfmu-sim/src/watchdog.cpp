/*
 * Runs a thread that sleeps until one second past the deadline and then ends the process, unless
 * the Watchdog's destructor sets done and wakes it first.
 */
#include "watchdog.h"

#include <cstdio>

#include <unistd.h>

#include "failure.h"
#include "fmu_files.h"
#include "text.h"

void startWatchdog(Watchdog& watchdog, std::chrono::steady_clock::time_point deadline, double seconds,
                   std::FILE* output,
                   const std::string& unpacked)
{
    watchdog.thread = std::thread([&watchdog, deadline, seconds, output, unpacked] {
        std::unique_lock<std::mutex> lock(watchdog.mutex);
        // The predicate is tested before sleeping too, so a done set early still returns at once.
        if (watchdog.wake.wait_until(lock, deadline + std::chrono::seconds(1), [&] { return watchdog.done; })) {
            return;
        }
        std::fflush(output);
        if (!unpacked.empty()) {
            removeTree(unpacked);
        }
        std::fprintf(stderr, "\nbvfmu-sim: error: timeout: an FMI call was still running %s s after the start "
                             "(--timeout); the rows so far are kept\n",
                     formatReal(seconds).c_str());
        std::fflush(stderr);
        // _exit runs no destructors or exit handlers, so flushing and removeTree must come first.
        _exit(ExitTimeout);
    });
}

