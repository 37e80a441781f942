#ifndef BVFMU_TESTS_SIM_SCRIPT_H
#define BVFMU_TESTS_SIM_SCRIPT_H

// The script of the Java test double of brivat.vantrel.BrivatSim and the log
// of the calls it received, driven through the Java class bvtest.Script. The
// test host resets the script before every test. Call these functions from
// the test's main thread (any thread attached to the VM works).
//
// Defaults after a reset: every boolean method answers true; getProp answers
// "5" for number_of_reals, "2" for number_of_outputs, "1" for
// number_of_inputs and "" for any other key; getData answers {1.0, 2.0};
// getLasterror answers ""; create makes a new object; nothing throws.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace simScript {

// A Java text that may be null.
using JavaText = std::optional<std::string>;

// An argument as the test double received it.
struct JavaValue {
    enum class Kind { Null, Text, Real, Int, Bool, Reals };
    Kind kind = Kind::Null;
    std::string text;
    std::u16string chars; // a Text's UTF-16 units exactly as Java holds them; not compared by ==
    double real = 0.0;
    int32_t integer = 0;
    bool boolean = false;
    std::vector<double> reals;

    bool operator==(const JavaValue& other) const;
    bool operator!=(const JavaValue& other) const { return !(*this == other); }
};

JavaValue javaNull();
JavaValue javaText(const std::string& text);
JavaValue javaReal(double value);
JavaValue javaInt(int32_t value);
JavaValue javaBool(bool value);
JavaValue javaReals(const std::vector<double>& values);

// One call that reached the test double.
struct JavaCall {
    std::string method;
    std::vector<JavaValue> args;
    std::string threadName; // the Java thread: "main" for the test's main thread
    int64_t threadId = 0;   // the Java thread's id
    bool threadDaemon = false; // Thread.isDaemon() of the calling thread
    int target = 0;         // serial (from 1) of the simulation object called; 0 for create
};

// "doInstantiate("inst", "file:///r")": texts quoted, null as null, reals
// in the shortest form that reads back exactly, arrays in [].
std::string describe(const JavaCall& call);
std::string describe(const JavaValue& value);
void PrintTo(const JavaValue& value, std::ostream* os);
void PrintTo(const JavaCall& call, std::ostream* os);

void reset();

// The answer of a boolean method (doInitConnection, doInstantiate,
// doSetupExperiment, doInitializeModel, doStepModel) from now on.
void setAnswer(const std::string& method, bool value);
// One answer used before the lasting one; several are used in order.
void queueAnswer(const std::string& method, bool value);

// getProp's text for a key (any instance name), or for one instance name
// (wins over the former); std::nullopt makes it answer null.
void setProp(const std::string& key, const JavaText& value);
void setInstanceProp(const std::string& instanceName, const std::string& key, const JavaText& value);

// getData's array from now on, or once before the lasting one; std::nullopt
// makes it answer null.
void setData(const std::optional<std::vector<double>>& values);
void queueData(const std::optional<std::vector<double>>& values);

// getLasterror's text.
void setLastError(const JavaText& text);
// getLasterror's and getProp's text given as UTF-16 units, so that a test can
// hand the library any Java string: characters beyond U+FFFF, U+0000, lone
// surrogates.
void setLastErrorChars(const std::u16string& text);
void setPropChars(const std::string& key, const std::u16string& value);

// The method records its call and then throws bvtest.ScriptedException with
// this message, every time until stopThrowing.
void throwFrom(const std::string& method, const std::string& message);
void stopThrowing(const std::string& method);

// create records its call and returns null.
void setCreateReturnsNull(bool value);

// Off: calls are not logged and new objects not tracked (for long loops).
void setRecording(bool value);

std::vector<JavaCall> calls();
// The method names of calls(), in order.
std::vector<std::string> methods();
// describe() of every call, in order.
std::vector<std::string> callTexts();

// A position in the call log, and what came after it: the calls as records
// or as describe() texts, in order.
size_t callMark();
std::vector<JavaCall> javaCallsSince(size_t mark);
std::vector<std::string> callTextsSince(size_t mark);

// What Java printed on System.err since the reset or the previous call:
// where ExceptionDescribe prints a thrown exception's stack trace
// ("bvtest.ScriptedException: <message>" and its frames).
std::string takeErr();

// Simulation objects created since the reset, and those of them still
// reachable after a garbage collection (held by a JNI reference, say).
int createdSimObjects();
int liveSimObjects();

} // namespace simScript

#endif
