#ifndef BVFMU_SIM_WATCHDOG_H
#define BVFMU_SIM_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// --timeout: the stepping loop stops at the first step that begins after
// the deadline. A call that does not come back at all is caught by this
// watchdog a second later: it flushes the rows so far, removes the unpacked
// FMU and ends the process, since a stuck FMU cannot be stopped any other way.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread thread;
    Watchdog() = default;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            wake.notify_one();
            thread.join();
        }
    }
};

void startWatchdog(Watchdog& watchdog, std::chrono::steady_clock::time_point deadline, double seconds,
                   std::FILE* output, const std::string& unpacked);

#endif
