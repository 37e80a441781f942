// The model-exchange functions, the FMU-state and directional-derivative
// refusals and the two co-simulation derivative refusals. None of them
// reaches the Java side: the model has no continuous states and one event
// indicator that is always 0.0.
#include "fmi/component_record.h"

namespace {

// The state is tested first, so a call out of sequence gets that message instead and moves the
// instance to StateError. A refusal in an allowed state leaves the state as it was, and the host
// can carry on with the instance.
fmi2Status reportNotImplemented(fmi2Component c, const char* function, StateMask allowedStates) {
    ComponentRecord* r = enter(c, function, allowedStates);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, function); // the library's own name: the whole text
    logFiltered(*r, fmi2Error, logError, "%s: Function not implemented.", function);
    return fmi2Error;
}

// The model has no continuous states: their arrays must be empty.
fmi2Status acceptNoStates(fmi2Component c, const char* function, StateMask allowedStates, const char* argument,
                          const void* array, size_t nx) {
    ComponentRecord* r = enter(c, function, allowedStates);
    if (!r) return fmi2Error;
    // The count is tested before the pointer: nx = 3 is reported as "Invalid argument nx = 3.
    // Expected 0." whatever the array is. With nx = 0 the pointer must still be non-null, although
    // nothing is read from it or written to it. Either failure moves the instance to StateError.
    if (!checkCount(*r, function, "nx", nx, 0) || !checkNotNull(*r, function, argument, array)) return fmi2Error;
    return fmi2OK;
}

} // namespace

extern "C" {

// This and the five functions below leave their state, size and buffer arguments unnamed, so a
// null there is neither noticed nor reported.
fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate*) {
    return reportNotImplemented(c, "fmi2GetFMUstate", allowed::FmuState);
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate) {
    return reportNotImplemented(c, "fmi2SetFMUstate", allowed::FmuState);
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate*) {
    return reportNotImplemented(c, "fmi2FreeFMUstate", allowed::FmuState);
}

// The size is not written: the host's variable keeps what it held, and only the error status tells
// that no size was given.
fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate, size_t*) {
    return reportNotImplemented(c, "fmi2SerializedFMUstateSize", allowed::FmuState);
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate, fmi2Byte[], size_t) {
    return reportNotImplemented(c, "fmi2SerializeFMUstate", allowed::FmuState);
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte[], size_t, fmi2FMUstate*) {
    return reportNotImplemented(c, "fmi2DeSerializeFMUstate", allowed::FmuState);
}

// The mask is that of the getters, so a call straight after instantiation is an illegal sequence,
// while one from initialization mode on gets the "not implemented" answer. The result array is
// left unwritten.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference[], size_t,
                                        const fmi2ValueReference[], size_t, const fmi2Real[], fmi2Real[]) {
    return reportNotImplemented(c, "fmi2GetDirectionalDerivative", allowed::GetDirectionalDerivative);
}

// Only nvr is used, and only for the trace; the arrays are not looked at. The refusal keeps the
// state, so a co-simulation host can go on stepping after it.
fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t nvr, const fmi2Integer[],
                                       const fmi2Real[]) {
    ComponentRecord* r = enter(c, "fmi2SetRealInputDerivatives", allowed::SetRealInputDerivatives);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2SetRealInputDerivatives: nvr= %d", static_cast<int>(nvr));
    logFiltered(*r, fmi2Error, logError,
                "fmi2SetRealInputDerivatives: ignoring function call. This model cannot interpolate inputs: "
                "canInterpolateInputs=\"fmi2False\"");
    return fmi2Error;
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                        const fmi2Integer[], fmi2Real value[]) {
    ComponentRecord* r = enter(c, "fmi2GetRealOutputDerivatives", allowed::GetRealOutputDerivatives);
    if (!r) return fmi2Error;
    // The pointer matters only when there are elements to write, so a null array with nvr = 0
    // passes this check.
    if (nvr > 0 && !checkNotNull(*r, "fmi2GetRealOutputDerivatives", "value[]", value)) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2GetRealOutputDerivatives: nvr= %d", static_cast<int>(nvr));
    logFiltered(*r, fmi2Error, logError,
                "fmi2GetRealOutputDerivatives: ignoring function call. This model cannot compute derivatives of "
                "outputs: MaxOutputDerivativeOrder=\"0\"");
    // The array is filled although the call fails, so a host that reads it anyway finds zeros: nvr
    // = 2 sets value[0] and value[1] to 0.0.
    for (size_t i = 0; i < nvr; ++i) value[i] = 0.0;
    return fmi2Error;
}

// Event mode is itself an allowed starting state, so entering it twice in a row is accepted and
// merely raises newEventIteration again.
fmi2Status fmi2EnterEventMode(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2EnterEventMode", allowed::EnterEventMode);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2EnterEventMode");
    r->state = StateEventMode;
    // Raised here and on leaving initialization for model exchange; fmi2NewDiscreteStates lowers
    // it.
    r->newEventIteration = fmi2True;
    return fmi2OK;
}

fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo) {
    ComponentRecord* r = enter(c, "fmi2NewDiscreteStates", allowed::NewDiscreteStates);
    if (!r) return fmi2Error;
    if (!checkNotNull(*r, "fmi2NewDiscreteStates", "eventInfo", eventInfo)) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2NewDiscreteStates");
    // The flags are cleared in the record first and the whole struct is then copied out,
    // nextEventTime included. With nextEventTimeDefined false the host has no event time to
    // schedule, and with newDiscreteStatesNeeded false one call ends the event iteration.
    r->eventInfo.newDiscreteStatesNeeded = fmi2False;
    r->eventInfo.terminateSimulation = fmi2False;
    r->eventInfo.nominalsOfContinuousStatesChanged = fmi2False;
    r->eventInfo.valuesOfContinuousStatesChanged = fmi2False;
    r->eventInfo.nextEventTimeDefined = fmi2False;
    *eventInfo = r->eventInfo;
    r->newEventIteration = fmi2False;
    return fmi2OK;
}

// Event mode is the only way in. A model-exchange instance leaves initialization in event mode, so
// it can come here directly, and it returns through fmi2EnterEventMode.
fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
    ComponentRecord* r = enter(c, "fmi2EnterContinuousTimeMode", allowed::EnterContinuousTimeMode);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2EnterContinuousTimeMode");
    r->state = StateContinuousTimeMode;
    return fmi2OK;
}

fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                       fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
    ComponentRecord* r = enter(c, "fmi2CompletedIntegratorStep", allowed::CompletedIntegratorStep);
    if (!r) return fmi2Error;
    // Both pointers are tested before either is written, so a failed call leaves the host's
    // variables untouched.
    if (!checkNotNull(*r, "fmi2CompletedIntegratorStep", "enterEventMode", enterEventMode) ||
        !checkNotNull(*r, "fmi2CompletedIntegratorStep", "terminateSimulation", terminateSimulation)) {
        return fmi2Error;
    }
    // Both answers are false: the model asks neither for event mode nor for an end of the
    // simulation. The instance stays in continuous-time mode, so the host can take its next step
    // at once.
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2CompletedIntegratorStep");
    *enterEventMode = fmi2False;
    *terminateSimulation = fmi2False;
    return fmi2OK;
}

fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
    ComponentRecord* r = enter(c, "fmi2SetTime", allowed::SetTime);
    if (!r) return fmi2Error;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2SetTime: time=%.16g", time);
    // The time is only stored in the record; it is not compared with the previous one, so a host
    // may also move it back.
    r->time = time;
    return fmi2OK;
}

// Success means only that the state was right, nx was 0 and x was not null, since there is nothing
// to store.
fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
    return acceptNoStates(c, "fmi2SetContinuousStates", allowed::SetContinuousStates, "x[]", x, nx);
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
    return acceptNoStates(c, "fmi2GetDerivatives", allowed::GetDerivatives, "derivatives[]", derivatives, nx);
}

fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) {
    ComponentRecord* r = enter(c, "fmi2GetEventIndicators", allowed::GetEventIndicators);
    if (!r) return fmi2Error;
    // The count must be exactly 1: ni = 0 is refused as firmly as ni = 2. This also makes the
    // write to element 0 fit the length the host declared.
    if (!checkCount(*r, "fmi2GetEventIndicators", "ni", ni, 1) ||
        !checkNotNull(*r, "fmi2GetEventIndicators", "eventIndicators[]", eventIndicators)) {
        return fmi2Error;
    }
    eventIndicators[0] = 0.0;
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2GetEventIndicators: z%d = %.16g", 0, eventIndicators[0]);
    return fmi2OK;
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real states[], size_t nx) {
    return acceptNoStates(c, "fmi2GetContinuousStates", allowed::GetContinuousStates, "states[]", states, nx);
}

// The checks are written out here because the messages after enter use another function name than
// the state check does; acceptNoStates would use one name for both.
fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx) {
    ComponentRecord* r = enter(c, "fmi2GetNominalsOfContinuousStates", allowed::GetNominalsOfContinuousStates);
    if (!r) return fmi2Error;
    // Its argument messages and trace name it fmi2GetNominalContinuousStates.
    if (!checkCount(*r, "fmi2GetNominalContinuousStates", "nx", nx, 0) ||
        !checkNotNull(*r, "fmi2GetNominalContinuousStates", "x_nominal[]", x_nominal)) {
        return fmi2Error;
    }
    // Since nx is 0 by now, the trace reads x_nominal[0..-1], an empty range, and no nominal is
    // written. The cast comes before the subtraction because 0 - 1 in size_t would wrap to a huge
    // value.
    logFiltered(*r, fmi2OK, logFmiCall, "fmi2GetNominalContinuousStates: x_nominal[0..%d] = 1.0",
                static_cast<int>(nx) - 1);
    return fmi2OK;
}

} // extern "C"
