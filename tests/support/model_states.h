#ifndef BVFMU_TESTS_MODEL_STATES_H
#define BVFMU_TESTS_MODEL_STATES_H

// The twelve model states by name, for state tables and readable failure
// messages.

#include <string>
#include <vector>

#include "fmi/component_record.h"

namespace modelStates {

struct NamedState {
    StateMask bit;
    const char* name;
};

inline const std::vector<NamedState>& allStates() {
    static const std::vector<NamedState> states = {
        {StateStartAndEnd, "StateStartAndEnd"},
        {StateInstantiated, "StateInstantiated"},
        {StateInitializationMode, "StateInitializationMode"},
        {StateEventMode, "StateEventMode"},
        {StateContinuousTimeMode, "StateContinuousTimeMode"},
        {StateStepComplete, "StateStepComplete"},
        {StateStepInProgress, "StateStepInProgress"},
        {StateStepFailed, "StateStepFailed"},
        {StateStepCanceled, "StateStepCanceled"},
        {StateTerminated, "StateTerminated"},
        {StateError, "StateError"},
        {StateFatal, "StateFatal"},
    };
    return states;
}

inline std::string stateName(StateMask s) {
    for (const NamedState& n : allStates()) {
        if (n.bit == s) return n.name;
    }
    return "state 0x" + std::to_string(s);
}

} // namespace modelStates

#endif
