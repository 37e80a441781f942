#ifndef BVFMU_SIM_RUN_INSTANCE_H
#define BVFMU_SIM_RUN_INSTANCE_H

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fmi_calls.h"
#include "model_description.h"
#include "progress.h"

// What the logger callback needs; reached through componentEnvironment.
struct LogState {
    Progress* progress = nullptr;
    bool javaClassesMissing = false;
};

// The FMU formats nothing itself: the message is a printf format with its
// arguments, and a text from the Java side arrives as the argument of "%s".
extern "C" void logMessage(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                           fmi2String category, fmi2String message, ...);

// The instance lives from a successful fmi2Instantiate to fmi2FreeInstance,
// which every way out of the run reaches, except after fmi2Fatal, when the
// FMU may not be called at all.
struct Instance {
    FmiCalls calls;
    bool fatal = false;
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance()
    {
        if (calls.component != nullptr && !fatal) {
            callFreeInstance(calls);
        }
    }
};

// Warnings go on; anything worse ends the run, naming the call. The FMU's own
// messages, printed by the logger, say why.
void check(Instance& instance, fmi2Status status, const std::string& call);

inline bool succeeded(fmi2Status status) { return status == fmi2OK || status == fmi2Warning; }

// One value of a variable of any type, as it is handed to the FMU. Booleans
// and Enumerations travel in `integer`.
struct TypedValue {
    const ModelVariable* variable = nullptr;
    double real = 0.0;
    int integer = 0;
    std::string text;
};

// The value as a message shows it.
std::string formatValue(const TypedValue& value);

// The four FMI types a value travels as; Enumerations as Integers.
enum Batch { RealBatch, IntegerBatch, BooleanBatch, StringBatch, BatchCount };
Batch batchOf(VariableType type);
extern const char* const setterNames[BatchCount];
extern const char* const getterNames[BatchCount];

// Sets the values, one setter call per type, in the order Real, Integer
// (with Enumeration), Boolean, String. `what` and `time` name them in the
// message of a failure.
void setValues(Instance& instance, const std::vector<TypedValue>& values, const char* what, double time = NAN);

// After fmi2Discard: whether the FMU ended the simulation itself
// (fmi2Terminated true), and the time it reached.
std::optional<double> endedByFmu(Instance& instance, double from, double to);

#endif
