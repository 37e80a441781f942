/*
 * Turns a component handle into a usable record, vets the call, and reports refusals to the host.
 * A call passes through enter, which casts the handle and tests the state, and then through the
 * argument checks it needs. A check that fails logs with error status, moves the record to
 * StateError and returns false, so the caller must stop there. Since the mask of fmi2Reset admits
 * StateError, a reset brings such an instance back.
 */
#include "fmi/component_record.h"

const char* const logCategoryNames[logCategoryCount] = {"logAll", "logError", "logFmiCall", "logEvent"};

bool categoryEnabled(const ComponentRecord& r, int category) {
    // The range test must come first because it guards the array index. An enabled logAll switches
    // on the other categories too.
    return category >= 0 && category < logCategoryCount &&
           (r.logCategoryEnabled[category] || r.logCategoryEnabled[logAll]);
}

void logText(const ComponentRecord& r, fmi2Status status, LogCategory category, const char* text) {
    logFiltered(r, status, category, "%s", text);
}

bool checkState(ComponentRecord& r, const char* function, StateMask allowedStates) {
    // One shared bit is enough: event mode 0x008 against the Terminate mask 0x0B8 gives 0x008, so
    // the call passes.
    if (r.state & allowedStates) return true;
    r.state = StateError;
    logFiltered(r, fmi2Error, logError, "%s: Illegal call sequence.", function);
    return false;
}

bool checkNotNull(ComponentRecord& r, const char* function, const char* argument, const void* pointer) {
    if (pointer) return true;
    r.state = StateError;
    logFiltered(r, fmi2Error, logError, "%s: Invalid argument %s = NULL.", function, argument);
    return false;
}

bool checkValueReference(ComponentRecord& r, const char* function, fmi2ValueReference vr, int64_t count) {
    // Widening to 64 bits keeps a large unsigned reference such as 4294967295 positive, so it
    // fails the comparison.
    if (count > 0 && static_cast<int64_t>(vr) < count) return true;
    logFiltered(r, fmi2Error, logError, "%s: Illegal value reference %u.", function, vr);
    r.state = StateError;
    return false;
}

int64_t valueReferenceBound(const ComponentRecord& r, int32_t numberOfReals) {
    if (numberOfReals <= 0) return 0;
    const int64_t length = static_cast<int64_t>(r.realsLength);
    // With 5 reals reported and 3 allocated the bound is 3, so reference 3 is refused.
    return numberOfReals < length ? numberOfReals : length;
}

void failJavaCall(ComponentRecord& r, const char* function, const char* method, const std::string& reason) {
    r.state = StateError;
    if (reason.empty()) {
        logFiltered(r, fmi2Error, logError, "%s: the Java method %s threw an exception.", function, method);
    } else {
        logFiltered(r, fmi2Error, logError, "%s: %s", function, reason.c_str());
    }
}

bool checkCount(ComponentRecord& r, const char* function, const char* argument, size_t given, size_t expected) {
    if (given == expected) return true;
    r.state = StateError;
    logFiltered(r, fmi2Error, logError, "%s: Invalid argument %s = %d. Expected %d.", function, argument,
                static_cast<int>(given), static_cast<int>(expected));
    return false;
}

ComponentRecord* enter(fmi2Component c, const char* function, StateMask allowedStates) {
    ComponentRecord* r = static_cast<ComponentRecord*>(c);
    // A null handle fails without a message, since the logger is reached through the record.
    if (!r || !checkState(*r, function, allowedStates)) return nullptr;
    return r;
}

// The callbacks come as an argument because fmi2Instantiate may release a record whose callbacks
// field is still null.
void releaseRecord(const fmi2CallbackFunctions* functions, ComponentRecord* r) {
    void* blocks[] = {r->reals, r->integers, r->booleans, r->strings, r->positiveFlags, r->instanceName, r->guid};
    for (void* block : blocks) {
        if (block) functions->freeMemory(block);
    }
    functions->freeMemory(r);
}
