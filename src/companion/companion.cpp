// The FMU's binary in the companion layout: the whole FMI 2.0 interface plus
// getver, forwarded to libbvfmu beside it. Before the first instantiation it
// makes the process ready for the library: a Java VM (started when none
// runs), the FMU's classes visible in it, a name no live instance uses. In a
// VM that a companion started, every calling thread is attached once, as a
// daemon, so that the library sees a host-attached thread.
#include <jni.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "bvfmu.h"
#include "companion/java_runtime.h"
#include "companion/platform.h"

#ifndef BVFMU_EXPECTED_GUID
#error "BVFMU_EXPECTED_GUID must be defined"
#endif
#ifndef BVFMU_LIBRARY_FILE_NAME
#error "BVFMU_LIBRARY_FILE_NAME must be defined"
#endif

namespace {

using namespace companion;

// The exported FMI functions as a list to expand: BVFMU_SLOT makes a pointer of each in Library,
// BVFMU_TAKE looks each up by name. A function added here also needs an export of its own below,
// or the host cannot reach it. getver stands apart because its type is declared here.
#define BVFMU_FORWARDED(X)                                                                                    \
    X(fmi2GetTypesPlatform) X(fmi2GetVersion) X(fmi2SetDebugLogging) X(fmi2Instantiate) X(fmi2FreeInstance)   \
    X(fmi2SetupExperiment) X(fmi2EnterInitializationMode) X(fmi2ExitInitializationMode) X(fmi2Terminate)     \
    X(fmi2Reset) X(fmi2GetReal) X(fmi2GetInteger) X(fmi2GetBoolean) X(fmi2GetString) X(fmi2SetReal)          \
    X(fmi2SetInteger) X(fmi2SetBoolean) X(fmi2SetString) X(fmi2GetFMUstate) X(fmi2SetFMUstate)                \
    X(fmi2FreeFMUstate) X(fmi2SerializedFMUstateSize) X(fmi2SerializeFMUstate) X(fmi2DeSerializeFMUstate)    \
    X(fmi2GetDirectionalDerivative) X(fmi2EnterEventMode) X(fmi2NewDiscreteStates)                           \
    X(fmi2EnterContinuousTimeMode) X(fmi2CompletedIntegratorStep) X(fmi2SetTime) X(fmi2SetContinuousStates)  \
    X(fmi2GetDerivatives) X(fmi2GetEventIndicators) X(fmi2GetContinuousStates)                               \
    X(fmi2GetNominalsOfContinuousStates) X(fmi2SetRealInputDerivatives) X(fmi2GetRealOutputDerivatives)      \
    X(fmi2DoStep) X(fmi2CancelStep) X(fmi2GetStatus) X(fmi2GetRealStatus) X(fmi2GetIntegerStatus)            \
    X(fmi2GetBooleanStatus) X(fmi2GetStringStatus)

using getverTYPE = const bvfmuVersion*(void);

// libbvfmu's exports, loaded once from the companion's own folder.
struct Library {
#define BVFMU_SLOT(name) name##TYPE* name = nullptr;
    BVFMU_FORWARDED(BVFMU_SLOT)
#undef BVFMU_SLOT
    getverTYPE* getver = nullptr;
    std::string folder;  // binaries/<platform>
    std::string error;   // why it could not be loaded; empty when it was
};

// Looks one export up and stores it in its slot; Fn is deduced from the slot, so one function
// serves all the signatures. A name that is not found is added to missing, so that one message can
// list them together, such as "fmi2Reset, getver".
template <typename Fn>
void take(void* handle, const char* name, Fn*& slot, std::string& missing) {
    void* symbol = findSymbol(handle, name);
    // The bytes are copied because standard C++ does not promise a cast between an object pointer
    // and a function pointer.
    std::memcpy(&slot, &symbol, sizeof slot);
    if (!slot) missing += std::string(missing.empty() ? "" : ", ") + name;
}

// Loads the library at the first call and hands out the same result from then on. The static's
// initializer runs once even when several threads arrive together, and a failure is kept like a
// success: error stays set for the life of the process, and the file is not tried again.
const Library& library() {
    static const Library loaded = [] {
        Library l;
        const std::string self = ownLibraryPath();
        l.folder = self.empty() ? std::string(".") : parentOf(self);
        const std::string path = l.folder + "/" + BVFMU_LIBRARY_FILE_NAME;
        std::string reason;
        // Local: two FMUs' libraries keep their own symbols. Never closed.
        void* handle = openLibrary(path, false, reason);
        // The slots are still null at this return: fmi2Instantiate reports error, and the
        // forwarders with a status answer fmi2Error.
        if (!handle) {
            l.error = "the bvfmu library " + path + " cannot be loaded (" + reason +
                      "): the FMU's binaries folder must hold it beside " + self + "; unpack the whole FMU";
            return l;
        }
        std::string missing;
#define BVFMU_TAKE(name) take(handle, #name, l.name, missing);
        BVFMU_FORWARDED(BVFMU_TAKE)
#undef BVFMU_TAKE
        take(handle, "getver", l.getver, missing);
        if (!missing.empty()) l.error = path + " does not export " + missing + ": package the FMU again";
        return l;
    }();
    return loaded;
}

// The VM that a companion started, once known: its threads are attached for life.
std::atomic<JavaVM*> attachingVm{nullptr};
thread_local bool threadKnown = false;

// Before every forwarded call: a thread new to a companion-started VM joins it once.
inline const Library& enter() {
    // While no companion-started VM is published the flag stays false, so a thread that called
    // fmi2GetVersion early still joins once the VM exists. When the VM is the host's, attachingVm
    // stays null and nothing is attached here.
    if (!threadKnown) {
        if (JavaVM* vm = attachingVm.load(std::memory_order_acquire)) {
            attachForLife(vm);
            threadKnown = true;
        }
    }
    return library();
}

// The same two messages as the library's failed instantiation: the fixed
// line, then the reason as data.
void reportFailure(const fmi2CallbackFunctions* functions, fmi2String instanceName, const std::string& reason) {
    if (!functions || !functions->logger) return;
    const char* name = instanceName && *instanceName ? instanceName : "?";
    functions->logger(functions->componentEnvironment, name, fmi2Error, "error", "fmi2Instantiate: Process error");
    // The logger takes its message as a printf format. A reason with a percent sign, such as a
    // path holding my%20fmu, would be read as a conversion without an argument, so it travels as
    // the argument of a plain %s instead.
    if (reason.find('%') == std::string::npos) {
        functions->logger(functions->componentEnvironment, name, fmi2Error, "error", reason.c_str());
    } else {
        functions->logger(functions->componentEnvironment, name, fmi2Error, "error", "%s", reason.c_str());
    }
}

// What this FMU's first successful preparation found.
struct Prepared {
    // Held for the whole of prepare and guards the two fields below: a second thread that
    // instantiates meanwhile waits, then finds done set or makes its own attempt after a failure.
    std::mutex lock;
    bool done = false;
    Vm vm;
};

Prepared& prepared() {
    static Prepared thePrepared;
    return thePrepared;
}

// Fills vm for the caller, or error with the text for the host's log. A failure leaves done false,
// so the next instantiation goes through the steps again, for example with a better resource
// location; after a success the location and the files are not looked at again.
bool prepare(fmi2String resourceLocation, Vm& vm, std::string& error) {
    Prepared& p = prepared();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.done) {
        vm = p.vm;
        return true;
    }
    const Library& lib = library();
    std::string resources = resourceFolder(resourceLocation);
    // Fallback for a location that is empty or names no folder: two levels up from the binaries.
    // With lib.folder /tmp/fmu/binaries/linux64 this is /tmp/fmu/resources.
    if (resources.empty()) resources = realPath(lib.folder + "/../../resources");
    if (resources.empty()) {
        error = std::string("the resource location ") + (resourceLocation ? resourceLocation : "(none)") +
                " names no folder, and the FMU has no resources folder beside its binaries: pass the "
                "unpacked FMU's resources folder";
        return false;
    }
    FmuFiles files;
    if (!readFmuFiles(lib.folder, resources, files, error)) return false;
    if (!obtainVm(files, vm, error)) return false;
    // Published before the classes are prepared, and kept even if that fails: from here on enter
    // attaches the threads that call in. The release order pairs with the acquire there. A host's
    // VM is not published, so its threads are attached for one call at most.
    if (vm.startedByCompanion) attachingVm.store(vm.vm, std::memory_order_release);
    {
        // The scope ends the attachment before prepare returns: in a host's VM a thread attached
        // here is detached again by the destructor, and its env must not be used after that.
        ThreadEnv thread(vm);
        if (!thread.env()) {
            error = "the calling thread cannot be attached to the Java VM";
            return false;
        }
        if (!prepareClasses(thread.env(), vm.vm, files, error)) return false;
    }
    p.vm = vm;
    p.done = true;
    return true;
}

// A name no live instance uses: the host's, or name#2, name#3, ... Asked of
// the simulation class, which keeps the live instances of the whole process.
std::string freeName(JNIEnv* env, jclass simClass, const char* name) {
    // Asks an object from create() for the number_of_reals of a name: a non-empty answer means
    // that a live instance uses it. With pump and pump#2 live, the loop asks for pump, pump#2 and
    // pump#3 and returns pump#3. When the question cannot be asked at all, the host's name is
    // returned unchanged.
    jmethodID create = env->GetStaticMethodID(simClass, "create", "()Lbrivat/vantrel/BrivatSim;");
    jobject sim = create ? env->CallStaticObjectMethod(simClass, create) : nullptr;
    // Covers a missing create() as well as one that threw. The exception has to be cleared first,
    // because JNI forbids most calls while one is pending.
    if (env->ExceptionCheck()) {
        takeException(env);
        if (sim) env->DeleteLocalRef(sim);
        return name;
    }
    jmethodID getProp =
        sim ? env->GetMethodID(simClass, "getProp", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
            : nullptr;
    jstring key = getProp ? env->NewStringUTF("number_of_reals") : nullptr;
    std::string candidate = name;
    if (!key) {
        takeException(env);
        if (sim) env->DeleteLocalRef(sim);
        return candidate;
    }
    // The suffix numbers the next candidate, so the first rename is #2; the bound keeps the loop
    // finite even if each name were called live.
    for (int suffix = 2; suffix < 100000; ++suffix) {
        jstring javaName = env->NewStringUTF(candidate.c_str());
        if (!javaName) break;
        auto answer = static_cast<jstring>(env->CallObjectMethod(sim, getProp, javaName, key));
        // The strings of a round are dropped within it: local references would otherwise pile up
        // until the native call returns, two for each name tried.
        env->DeleteLocalRef(javaName);
        if (env->ExceptionCheck()) {
            takeException(env);
            break;
        }
        const bool live = answer && env->GetStringLength(answer) > 0;
        if (answer) env->DeleteLocalRef(answer);
        if (!live) break;
        candidate = std::string(name) + "#" + std::to_string(suffix);
    }
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(sim);
    return candidate;
}

} // namespace

extern "C" {

// Answers even without the library, from the constants of the FMI headers this binary was built
// with, so a host can check the platform and version before it instantiates.
FMI2_Export const char* fmi2GetTypesPlatform(void) {
    const Library& l = enter();
    return l.fmi2GetTypesPlatform ? l.fmi2GetTypesPlatform() : fmi2TypesPlatform;
}

FMI2_Export const char* fmi2GetVersion(void) {
    const Library& l = enter();
    return l.fmi2GetVersion ? l.fmi2GetVersion() : fmi2Version;
}

FMI2_Export const bvfmuVersion* getver(void) {
    const Library& l = enter();
    return l.getver ? l.getver() : nullptr;
}

// Refuses, prepares, names and forwards, in that order. The first check reports a library that did
// not load; bad arguments go to the library without a VM; prepare then finds or starts the VM, and
// freeName settles the name. A null result has been logged here or is the library's own refusal.
FMI2_Export fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                          fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn) {
    const Library& l = enter();
    // An empty error means that every export was found, so l.fmi2Instantiate is called below
    // without a null test.
    if (!l.error.empty()) {
        reportFailure(functions, instanceName, l.error);
        return nullptr;
    }
    // What the library refuses by itself, it refuses with its own messages,
    // before any VM is started.
    if (!functions || !functions->logger || !functions->allocateMemory || !functions->freeMemory ||
        !instanceName || !*instanceName || !fmuGUID || std::strcmp(fmuGUID, BVFMU_EXPECTED_GUID) != 0) {
        return l.fmi2Instantiate(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions, visible,
                                 loggingOn);
    }
    Vm vm;
    std::string error;
    if (!prepare(fmuResourceLocation, vm, error)) {
        reportFailure(functions, instanceName, error);
        return nullptr;
    }
    if (vm.startedByCompanion) threadKnown = true; // prepare attached it
    // Lives until the function returns, so the thread stays attached through the library's call; a
    // thread that was attached here to a host's VM is detached only afterwards.
    ThreadEnv thread(vm);
    JNIEnv* env = thread.env();
    // On a thread without Java frames FindClass asks the system class loader, the one
    // prepareClasses appends jars to.
    jclass simClass = env ? env->FindClass("brivat/vantrel/BrivatSim") : nullptr;
    if (!simClass) {
        // The library reports it in its own words.
        if (env) takeException(env);
        return l.fmi2Instantiate(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions, visible,
                                 loggingOn);
    }
    // The choice of the name and the instantiation under the class's monitor:
    // no other instantiation in the process takes the same name meanwhile.
    const bool locked = env->MonitorEnter(simClass) == JNI_OK;
    const std::string name = freeName(env, simClass, instanceName);
    fmi2Component c =
        l.fmi2Instantiate(name.c_str(), fmuType, fmuGUID, fmuResourceLocation, functions, visible, loggingOn);
    // Left only if it was entered, and before simClass is deleted, since MonitorExit needs the
    // reference.
    if (locked) env->MonitorExit(simClass);
    // An exception left pending would surface in a Java host when this native call returns, or
    // upset the thread's next JNI call.
    if (env->ExceptionCheck()) takeException(env);
    env->DeleteLocalRef(simClass);
    return c;
}

// ---- Forwarded as they are ----
// Without the library no instance exists: every call on one is an error.

#define BVFMU_FORWARD(name, ...)                                                                               \
    const Library& l = enter();                                                                                \
    return l.name ? l.name(__VA_ARGS__) : fmi2Error;

// Returns nothing, so without the library the call is simply dropped.
FMI2_Export void fmi2FreeInstance(fmi2Component c) {
    const Library& l = enter();
    if (l.fmi2FreeInstance) l.fmi2FreeInstance(c);
}

// The macro supplies the whole body: enter, then the call through the slot, whose status goes back
// unchanged. Arrays and counts are passed on unread, so checking them is left to the library.
FMI2_Export fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                           const fmi2String categories[]) {
    BVFMU_FORWARD(fmi2SetDebugLogging, c, loggingOn, nCategories, categories)
}
FMI2_Export fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                           fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    BVFMU_FORWARD(fmi2SetupExperiment, c, toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime)
}
FMI2_Export fmi2Status fmi2EnterInitializationMode(fmi2Component c) { BVFMU_FORWARD(fmi2EnterInitializationMode, c) }
FMI2_Export fmi2Status fmi2ExitInitializationMode(fmi2Component c) { BVFMU_FORWARD(fmi2ExitInitializationMode, c) }
FMI2_Export fmi2Status fmi2Terminate(fmi2Component c) { BVFMU_FORWARD(fmi2Terminate, c) }
FMI2_Export fmi2Status fmi2Reset(fmi2Component c) { BVFMU_FORWARD(fmi2Reset, c) }
FMI2_Export fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    BVFMU_FORWARD(fmi2GetReal, c, vr, nvr, value)
}
FMI2_Export fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Integer value[]) {
    BVFMU_FORWARD(fmi2GetInteger, c, vr, nvr, value)
}
FMI2_Export fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Boolean value[]) {
    BVFMU_FORWARD(fmi2GetBoolean, c, vr, nvr, value)
}
// The texts the host receives are the library's own pointers; nothing is copied here, so how long
// they last is decided there.
FMI2_Export fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]) {
    BVFMU_FORWARD(fmi2GetString, c, vr, nvr, value)
}
FMI2_Export fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]) {
    BVFMU_FORWARD(fmi2SetReal, c, vr, nvr, value)
}
FMI2_Export fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Integer value[]) {
    BVFMU_FORWARD(fmi2SetInteger, c, vr, nvr, value)
}
FMI2_Export fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Boolean value[]) {
    BVFMU_FORWARD(fmi2SetBoolean, c, vr, nvr, value)
}
FMI2_Export fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]) {
    BVFMU_FORWARD(fmi2SetString, c, vr, nvr, value)
}
// The state is a handle that the library makes and reads; the companion keeps no record of it and
// hands it back as it came.
FMI2_Export fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) { BVFMU_FORWARD(fmi2GetFMUstate, c, state) }
FMI2_Export fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) { BVFMU_FORWARD(fmi2SetFMUstate, c, state) }
FMI2_Export fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state) {
    BVFMU_FORWARD(fmi2FreeFMUstate, c, state)
}
FMI2_Export fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size) {
    BVFMU_FORWARD(fmi2SerializedFMUstateSize, c, state, size)
}
FMI2_Export fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte serialized[],
                                             size_t size) {
    BVFMU_FORWARD(fmi2SerializeFMUstate, c, state, serialized, size)
}
FMI2_Export fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serialized[], size_t size,
                                               fmi2FMUstate* state) {
    BVFMU_FORWARD(fmi2DeSerializeFMUstate, c, serialized, size, state)
}
FMI2_Export fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                                    size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                                    size_t nKnown, const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
    BVFMU_FORWARD(fmi2GetDirectionalDerivative, c, vUnknown_ref, nUnknown, vKnown_ref, nKnown, dvKnown, dvUnknown)
}
// Modes are not tracked here: a call out of turn reaches the library like any other.
FMI2_Export fmi2Status fmi2EnterEventMode(fmi2Component c) { BVFMU_FORWARD(fmi2EnterEventMode, c) }
FMI2_Export fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo) {
    BVFMU_FORWARD(fmi2NewDiscreteStates, c, eventInfo)
}
FMI2_Export fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) { BVFMU_FORWARD(fmi2EnterContinuousTimeMode, c) }
FMI2_Export fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                   fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
    BVFMU_FORWARD(fmi2CompletedIntegratorStep, c, noSetFMUStatePriorToCurrentPoint, enterEventMode,
                  terminateSimulation)
}
FMI2_Export fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) { BVFMU_FORWARD(fmi2SetTime, c, time) }
FMI2_Export fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
    BVFMU_FORWARD(fmi2SetContinuousStates, c, x, nx)
}
FMI2_Export fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
    BVFMU_FORWARD(fmi2GetDerivatives, c, derivatives, nx)
}
FMI2_Export fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) {
    BVFMU_FORWARD(fmi2GetEventIndicators, c, eventIndicators, ni)
}
FMI2_Export fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
    BVFMU_FORWARD(fmi2GetContinuousStates, c, x, nx)
}
FMI2_Export fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx) {
    BVFMU_FORWARD(fmi2GetNominalsOfContinuousStates, c, x_nominal, nx)
}
FMI2_Export fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                   const fmi2Integer order[], const fmi2Real value[]) {
    BVFMU_FORWARD(fmi2SetRealInputDerivatives, c, vr, nvr, order, value)
}
FMI2_Export fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                                    const fmi2Integer order[], fmi2Real value[]) {
    BVFMU_FORWARD(fmi2GetRealOutputDerivatives, c, vr, nvr, order, value)
}
// A host calls this once for each communication step. On a thread already known, enter adds just
// the flag test and the access to the loaded library.
FMI2_Export fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    BVFMU_FORWARD(fmi2DoStep, c, currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint)
}
FMI2_Export fmi2Status fmi2CancelStep(fmi2Component c) { BVFMU_FORWARD(fmi2CancelStep, c) }
FMI2_Export fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value) {
    BVFMU_FORWARD(fmi2GetStatus, c, s, value)
}
FMI2_Export fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    BVFMU_FORWARD(fmi2GetRealStatus, c, s, value)
}
FMI2_Export fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value) {
    BVFMU_FORWARD(fmi2GetIntegerStatus, c, s, value)
}
FMI2_Export fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
    BVFMU_FORWARD(fmi2GetBooleanStatus, c, s, value)
}
FMI2_Export fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value) {
    BVFMU_FORWARD(fmi2GetStringStatus, c, s, value)
}

} // extern "C"
