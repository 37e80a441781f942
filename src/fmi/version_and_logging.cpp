// fmi2GetVersion, fmi2GetTypesPlatform, fmi2SetDebugLogging and getver.
#include <cstring>

#include "bvfmu.h"
#include "fmi/component_record.h"

namespace {

// Static storage keeps the pointer that getver hands out valid while the library stays loaded;
// callers must not free it.
const bvfmuVersion versionRecord = {6, 1, 0, 96};

} // namespace

extern "C" {

const char* fmi2GetVersion(void) { return fmi2Version; }

const char* fmi2GetTypesPlatform(void) { return fmi2TypesPlatform; }

const bvfmuVersion* getver(void) { return &versionRecord; }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[]) {
    ComponentRecord* r = enter(c, "fmi2SetDebugLogging", allowed::SetDebugLogging);
    if (!r) return fmi2Error;
    // Stored before the trace below, so logFiltered sees the new flag while the category flags
    // still hold their earlier values.
    r->loggingOn = loggingOn;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2SetDebugLogging");

    if (nCategories == 0) {
        for (fmi2Boolean& enabled : r->logCategoryEnabled) enabled = loggingOn;
        return fmi2OK;
    }
    if (!checkNotNull(*r, "fmi2SetDebugLogging", "categories[]", categories)) return fmi2Error;
    // Clearing first makes the list the whole selection: categories it leaves out end up off. With
    // loggingOn false the named ones are set to false too, so all end up off.
    for (fmi2Boolean& enabled : r->logCategoryEnabled) enabled = fmi2False;
    for (size_t i = 0; i < nCategories; ++i) {
        const char* name = categories[i];
        if (!name) continue; // a NULL name names no category
        bool known = false;
        for (int k = 0; k < logCategoryCount && !known; ++k) {
            if (std::strcmp(name, logCategoryNames[k]) == 0) {
                r->logCategoryEnabled[k] = loggingOn;
                known = true;
            }
        }
        if (!known) {
            // Calls the logger directly, so the warning does not depend on the category flags
            // being changed here. An unknown name does not fail the call.
            r->callbacks->logger(r->componentEnvironment, r->instanceName, fmi2Warning, "logError",
                                 "logging category '%s' is not supported by model", name);
        }
    }
    return fmi2OK;
}

} // extern "C"
