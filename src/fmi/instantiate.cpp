// fmi2Instantiate and the connection to the simulation object.
#include <cstdint>
#include <cstring>
#include <string>

#include "bridge/java_methods.h"
#include "bridge/jvm_session.h"
#include "bridge/last_error.h"
#include "fmi/component_record.h"
#include "fmi/instantiate.h"

namespace {

constexpr const char* expectedGuid = BVFMU_EXPECTED_GUID;

// Before a record exists there is nothing to filter with: these messages
// always reach the host. A fixed message of the library is the format
// itself (none of them holds a percent sign).
void report(const fmi2CallbackFunctions* functions, fmi2String instanceName, const char* message) {
    functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "error", message);
}

// A text from outside the library (lastError) reaches the host as data.
void reportText(const fmi2CallbackFunctions* functions, fmi2String instanceName, const char* text) {
    functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "error", "%s", text);
}

// After doInstantiate succeeded, a failure of fmi2Instantiate hands the name
// back to the Java side, so that the host can try again with it, and the
// instance no longer counts as live. Runs within fmi2Instantiate's acquisition.
void undoInstantiate(JNIEnv* env, jstring javaName) {
    callVoid(JavaMethod::doFreeInstance, JavaText{javaName});
    forgetInstance();
    deleteJavaText(env, javaName);
}

// The out-of-memory end of fmi2Instantiate after a successful connection.
fmi2Component outOfMemory(const fmi2CallbackFunctions* functions, fmi2String instanceName, JNIEnv* env,
                          jstring javaName, ComponentRecord* r) {
    undoInstantiate(env, javaName);
    report(functions, instanceName, "fmi2Instantiate: Out of memory.");
    if (r) releaseRecord(functions, r);
    return nullptr;
}

// Replaces the process-wide simulation object with the one create() makes;
// when create() makes none, the connection goes on with the one held. The
// object the connection goes on with counts as a live instance.
bool holdSimulationObject() {
    const jobject created = callObject(JavaMethod::create);
    if (created && replaceSimObject(created)) return true;
    return keepSimObject();
}

char* copyText(const fmi2CallbackFunctions* functions, const char* text) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(functions->allocateMemory(length + 1, 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

bool connectSimulation(JavaText instanceName, const char* resourceLocation) {
    clearLastError();
    if (!threadSession().env) return false;

    if (!holdSimulationObject()) {
        setLastError("Cannot find Java classes");
        return false;
    }
    if (!callBoolean(JavaMethod::doInitConnection).value_or(false)) {
        forgetInstance();
        setLastError("Not connected");
        return false;
    }
    if (callBoolean(JavaMethod::doInstantiate, instanceName, resourceLocation ? resourceLocation : "")
            .value_or(false)) {
        return true;
    }
    forgetInstance();
    setLastError(callGetLasterror());
    return false;
}

extern "C" fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                         fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                                         fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
    if (!functions || !functions->logger) return nullptr;
    if (!functions->allocateMemory || !functions->freeMemory) {
        report(functions, instanceName, "fmi2Instantiate: Missing callback function.");
        return nullptr;
    }
    if (!instanceName || !*instanceName) {
        report(functions, "?", "fmi2Instantiate: Missing instance name.");
        return nullptr;
    }
    if (!fmuGUID || !*fmuGUID) {
        report(functions, instanceName, "fmi2Instantiate: Missing GUID.");
        return nullptr;
    }
    if (std::strcmp(fmuGUID, expectedGuid) != 0) {
        functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "error",
                          "fmi2Instantiate: Wrong GUID %s. Expected %s.", fmuGUID, expectedGuid);
        return nullptr;
    }

    // One acquisition for the connection and the count: a thread the VM does
    // not know is attached for it and detached at its end.
    EnvScope scope;
    // The instance name as a Java string, made once for every Java call of the instance.
    const jstring javaName = scope.ready() ? makeJavaText(scope.env, instanceName) : nullptr;
    if (!connectSimulation(JavaText{javaName}, fmuResourceLocation)) {
        deleteJavaText(scope.env, javaName);
        // The logger may call back into the library, which rewrites
        // lastError: it is handed an own copy that outlives its call.
        const std::string reason = lastErrorCopy();
        report(functions, instanceName, "fmi2Instantiate: Process error");
        reportText(functions, instanceName, reason.c_str());
        return nullptr;
    }

    auto* r = static_cast<ComponentRecord*>(functions->allocateMemory(1, sizeof(ComponentRecord)));
    if (!r) return outOfMemory(functions, instanceName, scope.env, javaName, nullptr);
    std::memset(static_cast<void*>(r), 0, sizeof(ComponentRecord));

    const int32_t numberOfReals = callCountProperty(JavaText{javaName}, PropertyKey::numberOfReals);

    // The count is widened as a signed number: a negative one asks for more
    // than any host has. A block handed out for it all the same is not used.
    r->reals = static_cast<fmi2Real*>(functions->allocateMemory(
        static_cast<size_t>(static_cast<int64_t>(numberOfReals)), sizeof(fmi2Real)));
    r->integers = static_cast<fmi2Integer*>(functions->allocateMemory(0, sizeof(fmi2Integer)));
    r->booleans = static_cast<fmi2Boolean*>(functions->allocateMemory(0, sizeof(fmi2Boolean)));
    r->strings = static_cast<fmi2String*>(functions->allocateMemory(0, sizeof(fmi2String)));
    r->positiveFlags = static_cast<fmi2Boolean*>(functions->allocateMemory(1, sizeof(fmi2Boolean)));
    r->instanceName = copyText(functions, instanceName);
    r->guid = copyText(functions, fmuGUID);
    for (fmi2Boolean& enabled : r->logCategoryEnabled) enabled = loggingOn;

    if (numberOfReals < 0 || !r->reals || !r->integers || !r->booleans || !r->strings || !r->positiveFlags ||
        !r->instanceName || !r->guid) {
        return outOfMemory(functions, instanceName, scope.env, javaName, r);
    }

    r->javaName = javaName;
    r->realsLength = static_cast<size_t>(numberOfReals);
    r->time = 0.0;
    // Any type other than model exchange leaves initialization as co-simulation does.
    r->fmuType = passedAsInt(fmuType);
    r->callbacks = functions;
    r->componentEnvironment = functions->componentEnvironment;
    r->loggingOn = loggingOn;
    r->state = StateInstantiated;
    r->valuesDirty = fmi2True;
    r->newEventIteration = fmi2False;
    r->eventInfo = fmi2EventInfo{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};

    logFiltered(*r, fmi2OK, logFmiCall, "fmi2Instantiate: GUID=%s", fmuGUID);
    return r;
}
