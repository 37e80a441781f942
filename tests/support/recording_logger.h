#ifndef BVFMU_TESTS_RECORDING_LOGGER_H
#define BVFMU_TESTS_RECORDING_LOGGER_H

// The host's logger callback for tests: it formats each message with
// vsnprintf as a host would and keeps every delivery. The logger that exists
// last is the one that records; callback() is what goes into
// fmi2CallbackFunctions.logger.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fmi2Functions.h"

struct LogRecord {
    fmi2ComponentEnvironment environment = nullptr;
    std::optional<std::string> instanceName; // nullopt: NULL was passed
    fmi2Status status = fmi2OK;
    std::optional<std::string> category; // nullopt: NULL was passed
    std::string format;                  // the format as passed ("(null)" for NULL)
    std::string text;                    // the message as the host prints it

    // "fmi2Error error 'inst': fmi2Instantiate: Missing GUID." (a NULL
    // instance name or category reads <null>).
    std::string line() const;
};

const char* statusName(fmi2Status status);

class RecordingLogger {
public:
    RecordingLogger();
    ~RecordingLogger();
    RecordingLogger(const RecordingLogger&) = delete;
    RecordingLogger& operator=(const RecordingLogger&) = delete;

    static void callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                         fmi2String category, fmi2String message, ...);

    std::vector<LogRecord> records() const;
    // line() of every record, in order.
    std::vector<std::string> lines() const;
    // text of every record, in order.
    std::vector<std::string> texts() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<LogRecord> records_;
    RecordingLogger* previous_;
};

#endif
