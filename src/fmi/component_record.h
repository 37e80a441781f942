#ifndef BVFMU_FMI_COMPONENT_RECORD_H
#define BVFMU_FMI_COMPONENT_RECORD_H

// The per-instance record behind fmi2Component, its model states, the
// allowed-state set of every exported function, logging and the argument
// checks that all exported functions share.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <jni.h>

#include "fmi2Functions.h"

using StateMask = uint32_t;

// Model states: one bit each, so that an allowed set is one mask.
constexpr StateMask StateStartAndEnd = 0x001;
constexpr StateMask StateInstantiated = 0x002;
constexpr StateMask StateInitializationMode = 0x004;
constexpr StateMask StateEventMode = 0x008;
constexpr StateMask StateContinuousTimeMode = 0x010;
constexpr StateMask StateStepComplete = 0x020;
constexpr StateMask StateStepInProgress = 0x040;
constexpr StateMask StateStepFailed = 0x080;
constexpr StateMask StateStepCanceled = 0x100;
constexpr StateMask StateTerminated = 0x200;
constexpr StateMask StateError = 0x400;
constexpr StateMask StateFatal = 0x800;

// Allowed states of every exported function that takes a component.
namespace allowed {
// Every state an instance can be in after fmi2Instantiate, but StateFatal.
constexpr StateMask AnyLiveState = StateInstantiated | StateInitializationMode | StateEventMode |
                                   StateContinuousTimeMode | StateStepComplete | StateStepInProgress |
                                   StateStepFailed | StateStepCanceled | StateTerminated | StateError;
constexpr StateMask SetDebugLogging = AnyLiveState;
constexpr StateMask SetupExperiment = StateInstantiated;
constexpr StateMask EnterInitializationMode = StateInstantiated;
constexpr StateMask ExitInitializationMode = StateInitializationMode;
constexpr StateMask Terminate = StateEventMode | StateContinuousTimeMode | StateStepComplete | StateStepFailed;
constexpr StateMask Reset = AnyLiveState & ~StateStepInProgress;
constexpr StateMask FreeInstance = Reset;
constexpr StateMask GetValues = Reset & ~StateInstantiated; // fmi2GetReal, fmi2GetInteger, fmi2GetBoolean, fmi2GetString
constexpr StateMask SetReal = StateInstantiated | StateInitializationMode | StateEventMode |
                              StateContinuousTimeMode | StateStepComplete;
constexpr StateMask SetOtherValues = StateInstantiated | StateInitializationMode | StateEventMode | StateStepComplete;
constexpr StateMask FmuState = Reset; // the six FMU-state functions
constexpr StateMask GetDirectionalDerivative = GetValues;
constexpr StateMask SetRealInputDerivatives = StateInstantiated | StateInitializationMode | StateStepComplete;
constexpr StateMask GetRealOutputDerivatives =
    StateStepComplete | StateStepFailed | StateStepCanceled | StateTerminated | StateError;
constexpr StateMask DoStep = StateStepComplete;
constexpr StateMask CancelStep = StateStepInProgress;
constexpr StateMask GetStatus = StateStepComplete | StateStepInProgress | StateStepFailed | StateTerminated;
constexpr StateMask EnterEventMode = StateEventMode | StateContinuousTimeMode;
constexpr StateMask NewDiscreteStates = StateEventMode;
constexpr StateMask EnterContinuousTimeMode = StateEventMode;
constexpr StateMask CompletedIntegratorStep = StateContinuousTimeMode;
constexpr StateMask SetTime = StateEventMode | StateContinuousTimeMode;
constexpr StateMask SetContinuousStates = StateContinuousTimeMode;
constexpr StateMask GetDerivatives = StateEventMode | StateContinuousTimeMode | StateTerminated | StateError;
constexpr StateMask GetEventIndicators =
    StateInitializationMode | StateEventMode | StateContinuousTimeMode | StateTerminated | StateError;
constexpr StateMask GetContinuousStates = GetEventIndicators;
constexpr StateMask GetNominalsOfContinuousStates =
    StateInstantiated | StateEventMode | StateContinuousTimeMode | StateTerminated | StateError;

static_assert(SetDebugLogging == 0x7FE && Reset == 0x7BE && GetValues == 0x7BC && Terminate == 0x0B8 &&
                  SetReal == 0x03E && SetOtherValues == 0x02E && GetStatus == 0x2E0 && GetDerivatives == 0x618 &&
                  GetEventIndicators == 0x61C && GetNominalsOfContinuousStates == 0x61A &&
                  GetRealOutputDerivatives == 0x7A0 && SetRealInputDerivatives == 0x026,
              "allowed sets as the FMI contract of this library gives them");
} // namespace allowed

enum LogCategory : int { logAll = 0, logError = 1, logFmiCall = 2, logEvent = 3 };
constexpr int logCategoryCount = 4;
extern const char* const logCategoryNames[logCategoryCount];

struct ComponentRecord {
    fmi2Real* reals;
    fmi2Integer* integers;
    fmi2Boolean* booleans;
    fmi2String* strings;
    fmi2Boolean* positiveFlags;
    fmi2Real time;
    char* instanceName;
    int32_t fmuType; // as the host passed it: a C host may pass any int
    char* guid;
    const fmi2CallbackFunctions* callbacks;
    fmi2Boolean loggingOn;
    fmi2Boolean logCategoryEnabled[logCategoryCount];
    fmi2ComponentEnvironment componentEnvironment;
    StateMask state; // one of the State bits
    fmi2EventInfo eventInfo;
    fmi2Boolean valuesDirty;
    fmi2Boolean newEventIteration;
    // Elements of reals, fixed at instantiation: nothing reads or writes beyond it.
    size_t realsLength;
    // instanceName as a Java string (a global reference), made once at
    // instantiation for every Java call of the instance; deleted when the
    // instance is freed.
    jstring javaName;
};

bool categoryEnabled(const ComponentRecord& r, int category);

// An enum argument (fmi2Type, fmi2StatusKind) as the int a C host passed. A C
// host may pass any int; loading one outside the C++ enum's values as the
// enum would be undefined, so its bytes are read as an integer, and only a
// value in range is ever used as the enum.
template <typename Enum>
int32_t passedAsInt(const Enum& argument) {
    static_assert(sizeof(Enum) == sizeof(int32_t), "FMI enums are passed as 32-bit ints");
    int32_t value = 0;
    std::memcpy(&value, &argument, sizeof value);
    return value;
}

// Hands a message of this library to the host's logger, or drops it: errors
// always reach the host, everything else only when its category is enabled.
// The format is always one of the library's own.
template <typename... Args>
void logFiltered(const ComponentRecord& r, fmi2Status status, LogCategory category, const char* format,
                 Args... args) {
    if (status != fmi2Error && status != fmi2Fatal && !categoryEnabled(r, category)) return;
    r.callbacks->logger(r.callbacks->componentEnvironment, r.instanceName, status, logCategoryNames[category],
                        format, args...);
}

// A text from outside the library (lastError, a Java-side text) reaches the
// host unchanged, as data, never as the format.
void logText(const ComponentRecord& r, fmi2Status status, LogCategory category, const char* text);

bool checkState(ComponentRecord& r, const char* function, StateMask allowedStates);
bool checkNotNull(ComponentRecord& r, const char* function, const char* argument, const void* pointer);
bool checkValueReference(ComponentRecord& r, const char* function, fmi2ValueReference vr, int64_t count);
// The bound of the value references of a call: below the count the Java side
// answers now and inside the array fixed at instantiation; 0 (every reference
// refused) when the count is 0 or less.
int64_t valueReferenceBound(const ComponentRecord& r, int32_t numberOfReals);
bool checkCount(ComponentRecord& r, const char* function, const char* argument, size_t given, size_t expected);

// A Java call that threw: the call fails, with the Java side's reason (its
// getLasterror text, or when it has none the method's name), and the
// instance moves to StateError.
void failJavaCall(ComponentRecord& r, const char* function, const char* method, const std::string& reason);

// Gives the record's blocks back in their order, skipping NULL ones, and
// last the record itself.
void releaseRecord(const fmi2CallbackFunctions* functions, ComponentRecord* r);

// The common start of every exported function that takes a component: the
// record, or null when c is NULL or the state check fails.
ComponentRecord* enter(fmi2Component c, const char* function, StateMask allowedStates);

#endif
