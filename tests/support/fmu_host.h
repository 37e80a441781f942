#ifndef BVFMU_TESTS_FMU_HOST_H
#define BVFMU_TESTS_FMU_HOST_H

// What an FMI host hands the library: a recording logger, a counting
// allocator and the callbacks structure that points at them, with a
// componentEnvironment of its own; and fmi2Instantiate with the arguments a
// test usually wants.

#include "bvfmu.h"
#include "counting_allocator.h"
#include "fmi2Functions.h"
#include "recording_logger.h"

#ifndef BVFMU_TEST_GUID
#error "BVFMU_TEST_GUID must hold the GUID the library was built with"
#endif

constexpr const char* expectedGuid = BVFMU_TEST_GUID;
constexpr const char* defaultResources = "file:///tmp/bvfmu-test/resources";

struct InstantiateArgs {
    const char* instanceName = "inst";
    fmi2Type fmuType = fmi2CoSimulation;
    const char* guid = expectedGuid;
    const char* resourceLocation = defaultResources;
    fmi2Boolean visible = fmi2False;
    fmi2Boolean loggingOn = fmi2False;

    InstantiateArgs& name(const char* v) { instanceName = v; return *this; }
    InstantiateArgs& type(fmi2Type v) { fmuType = v; return *this; }
    InstantiateArgs& withGuid(const char* v) { guid = v; return *this; }
    InstantiateArgs& resources(const char* v) { resourceLocation = v; return *this; }
    InstantiateArgs& logging(bool on) { loggingOn = on ? fmi2True : fmi2False; return *this; }
};

struct FmuHost {
    RecordingLogger logger;
    CountingAllocator allocator;
    int environmentTag = 0;
    fmi2CallbackFunctions callbacks{&RecordingLogger::callback, &CountingAllocator::allocate,
                                    &CountingAllocator::release, nullptr, &environmentTag};

    FmuHost() = default;
    FmuHost(const FmuHost&) = delete;
    FmuHost& operator=(const FmuHost&) = delete;

    // The componentEnvironment in callbacks.
    fmi2ComponentEnvironment environment() { return &environmentTag; }

    fmi2Component instantiate(const InstantiateArgs& args = InstantiateArgs());
};

// A host whose logger is the test's own function, with a counting allocator.
struct LoggerHost {
    explicit LoggerHost(fmi2CallbackLogger logger)
        : callbacks{logger, &CountingAllocator::allocate, &CountingAllocator::release, nullptr, nullptr} {}
    LoggerHost(const LoggerHost&) = delete;
    LoggerHost& operator=(const LoggerHost&) = delete;

    fmi2Component instantiate(const char* name, bool loggingOn) {
        return fmi2Instantiate(name, fmi2CoSimulation, expectedGuid, defaultResources, &callbacks, fmi2False,
                               loggingOn ? fmi2True : fmi2False);
    }

    CountingAllocator allocator;
    fmi2CallbackFunctions callbacks;
};

// The library holds its simulation object from a connection until the last
// live instance is freed, a failed connection included. This leaves it
// holding none: one instantiation that succeeds, and its release. The
// script is reset afterwards. Every instance of the test must be freed.
void releaseSimulationObject();

#endif
