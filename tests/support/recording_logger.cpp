/*
 * Formats the FMI logger callback's variadic messages and stores them as LogRecords in whichever
 * RecordingLogger is active. Construction takes the active slot and destruction gives it back to
 * the logger displaced, so nested loggers must end in reverse order of construction. A mutex in
 * each logger guards its records, and readers get copies.
 */
#include "recording_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
// The callback is static and receives no pointer to a logger, so it finds its target through this
// slot.
std::atomic<RecordingLogger*> active{nullptr};
}

const char* statusName(fmi2Status status) {
    switch (status) {
    case fmi2OK: return "fmi2OK";
    case fmi2Warning: return "fmi2Warning";
    case fmi2Discard: return "fmi2Discard";
    case fmi2Error: return "fmi2Error";
    case fmi2Fatal: return "fmi2Fatal";
    case fmi2Pending: return "fmi2Pending";
    }
    return "(not an fmi2Status)";
}

std::string LogRecord::line() const {
    return std::string(statusName(status)) + " " + category.value_or("<null>") + " " +
           (instanceName ? "'" + *instanceName + "'" : std::string("<null>")) + ": " + text;
}

RecordingLogger::RecordingLogger() : previous_(active.exchange(this)) {}

RecordingLogger::~RecordingLogger() { active.store(previous_); }

void RecordingLogger::callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                               fmi2String category, fmi2String message, ...) {
    // The record is completed before the logger is looked up, so the failure below can quote it
    // and the lock covers only the append.
    LogRecord r;
    r.environment = environment;
    if (instanceName) r.instanceName = instanceName;
    r.status = status;
    if (category) r.category = category;
    r.format = message ? message : "(null)";
    if (message) {
        va_list args;
        va_start(args, message);
        va_list copy;
        // vsnprintf uses up the argument list it reads, so the measuring pass works on a copy and
        // args stays fresh for the writing pass.
        va_copy(copy, args);
        const int length = std::vsnprintf(nullptr, 0, message, copy);
        va_end(copy);
        if (length >= 0) {
            // The extra byte is for the terminator: "a%d" with 12 measures 3, is written into 4
            // bytes and is cut back to 3.
            std::string text(static_cast<size_t>(length) + 1, '\0');
            std::vsnprintf(text.data(), text.size(), message, args);
            text.resize(static_cast<size_t>(length));
            r.text = std::move(text);
        }
        va_end(args);
    }
    RecordingLogger* logger = active.load();
    if (!logger) {
        ADD_FAILURE() << "a message reached the logger while no RecordingLogger exists: " << r.line();
        return;
    }
    std::lock_guard<std::mutex> guard(logger->lock_);
    logger->records_.push_back(std::move(r));
}

std::vector<LogRecord> RecordingLogger::records() const {
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
}

std::vector<std::string> RecordingLogger::lines() const {
    std::vector<std::string> result;
    for (const LogRecord& r : records()) result.push_back(r.line());
    return result;
}

std::vector<std::string> RecordingLogger::texts() const {
    std::vector<std::string> result;
    for (const LogRecord& r : records()) result.push_back(r.text);
    return result;
}

void RecordingLogger::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    records_.clear();
}
