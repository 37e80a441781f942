/*
 * Steers a Java test double through JNI and reads back the log of calls it received as plain C++
 * values. Setters, counters and takeErr go through withScript, which finds the thread's JNIEnv,
 * opens a local frame, looks up a static Java method, runs a lambda and turns a leftover exception
 * into a gtest failure. The script's state lives on the Java side; here only class references and
 * method IDs are cached, on first use. calls() walks the log by index and copies each entry out,
 * and the other log readers are built on it. Results hold no JNI references, so they outlive the
 * frame they were read in.
 */
#include "sim_script.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "test_host.h"

namespace simScript {
namespace {

// Every call below runs inside its own local frame, so the test host never
// adds local references to the thread that the library's checks watch.
struct LocalFrame {
    // A null env stops the test before the push and leaves ok false. A failed push leaves a Java
    // exception pending, which is why callers pass "PushLocalFrame" to threw() when ok is false.
    explicit LocalFrame(JNIEnv* e) : env(e) { ok = env && env->PushLocalFrame(64) == JNI_OK; }
    ~LocalFrame() {
        // Popping without a successful push would drop a frame that belongs to the caller. The
        // null argument means no reference is carried out, so whatever a caller wants to keep must
        // already be a C++ value.
        if (ok) env->PopLocalFrame(nullptr);
    }
    // A copy would pop the same frame a second time.
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    JNIEnv* env;
    bool ok = false;
};

// A Java exception here is a fault of the test host: report it and clear it.
bool threw(JNIEnv* env, const char* what) {
    // With nothing pending this only returns false, so it can follow any JNI call. ADD_FAILURE
    // does not stop the test, so a caller that depends on the result must look at the return value
    // and leave by itself.
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "the test double's script failed in " << what;
    return true;
}

// testHost::env() asks the VM for the thread's JNIEnv and never attaches the thread. Callers must
// handle null; the failure has been recorded by then.
JNIEnv* attachedEnv() {
    JNIEnv* env = testHost::env();
    if (!env) ADD_FAILURE() << "the test double's script is driven from a thread the VM does not know";
    return env;
}

// Turns the local reference from FindClass into a global one, because the result is cached beyond
// the current frame and used from other threads. A missing class ends the process: no script
// function could work without it.
jclass globalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    // threw() comes first so that a pending exception is printed and cleared even when local is
    // null.
    if (threw(env, name) || !local) {
        std::fprintf(stderr, "test host: class %s is not on the class path\n", name);
        std::abort();
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// The global class references are kept for the life of the process. They also keep the classes
// loaded, which the method IDs need to stay valid.
struct Classes {
    jclass script, string, boxedDouble, boxedInteger, boxedBoolean, doubleArray;
    jmethodID doubleValue, intValue, booleanValue;
};

// The lambda runs once, on the first call, with that caller's env; C++ makes other threads wait
// until it is done. The env itself is not stored, since a JNIEnv belongs to one thread.
const Classes& classes(JNIEnv* env) {
    static const Classes c = [env] {
        Classes k{};
        k.script = globalClass(env, "bvtest/Script");
        k.string = globalClass(env, "java/lang/String");
        k.boxedDouble = globalClass(env, "java/lang/Double");
        k.boxedInteger = globalClass(env, "java/lang/Integer");
        k.boxedBoolean = globalClass(env, "java/lang/Boolean");
        // "[D" is the JNI name of the class double[].
        k.doubleArray = globalClass(env, "[D");
        k.doubleValue = env->GetMethodID(k.boxedDouble, "doubleValue", "()D");
        k.intValue = env->GetMethodID(k.boxedInteger, "intValue", "()I");
        k.booleanValue = env->GetMethodID(k.boxedBoolean, "booleanValue", "()Z");
        threw(env, "looking up the boxed types");
        return k;
    }();
    return c;
}

// Returns null after recording a failure, so callers must check before using the ID. The name and
// signature together choose the Java overload.
jmethodID scriptMethod(JNIEnv* env, const char* name, const char* signature) {
    jmethodID id = env->GetStaticMethodID(classes(env).script, name, signature);
    // The exception of a failed lookup has to be cleared before any further JNI call, hence
    // threw() before the null test.
    if (threw(env, name) || !id) {
        ADD_FAILURE() << "bvtest.Script has no method " << name << signature;
        return nullptr;
    }
    return id;
}

// std::nullopt becomes a Java null, while an empty text becomes an empty Java string. A
// std::string argument picks the overload below, so only JavaText values can turn into null.
jstring newString(JNIEnv* env, const JavaText& text) {
    return text ? env->NewStringUTF(text->c_str()) : nullptr;
}

// c_str() ends at the first zero byte and NewStringUTF expects modified UTF-8. Text with U+0000,
// lone surrogates or characters beyond U+FFFF goes through newChars instead.
jstring newString(JNIEnv* env, const std::string& text) { return env->NewStringUTF(text.c_str()); }

jstring newChars(JNIEnv* env, const std::u16string& text) {
    // jchar and char16_t are distinct types, so the units are copied one by one. The length is
    // passed explicitly, which lets U+0000 through.
    const std::vector<jchar> units(text.begin(), text.end());
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

// s must not be null; valueOf tests for that first.
std::u16string charsOf(JNIEnv* env, jstring s) {
    std::vector<jchar> units(static_cast<size_t>(env->GetStringLength(s)));
    if (!units.empty()) env->GetStringRegion(s, 0, static_cast<jsize>(units.size()), units.data());
    return std::u16string(units.begin(), units.end());
}

// std::nullopt gives a Java null and an empty vector gives an array of length 0.
jdoubleArray newReals(JNIEnv* env, const std::optional<std::vector<double>>& values) {
    if (!values) return nullptr;
    jdoubleArray array = env->NewDoubleArray(static_cast<jsize>(values->size()));
    // array is null when the allocation failed, and there is nothing to copy for an empty vector.
    if (array && !values->empty())
        env->SetDoubleArrayRegion(array, 0, static_cast<jsize>(values->size()), values->data());
    return array;
}

// Null and the empty string both come back as "", so a caller that must tell them apart tests for
// null first, as valueOf does. The bytes are modified UTF-8: U+0000 arrives as the two bytes C0 80
// and does not cut the text short.
std::string ownText(JNIEnv* env, jstring s) {
    if (!s) return std::string();
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string text = chars ? chars : "";
    if (chars) env->ReleaseStringUTFChars(s, chars);
    return text;
}

// array must not be null. The values are copied, so they stay usable after the frame is popped.
std::vector<double> ownReals(JNIEnv* env, jdoubleArray array) {
    std::vector<double> values(static_cast<size_t>(env->GetArrayLength(array)));
    if (!values.empty()) env->GetDoubleArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return values;
}

// Looks a static method of bvtest.Script up and hands it to call, inside a
// local frame, with the exception check after it.
template <typename Call>
void withScript(const char* name, const char* signature, Call&& call) {
    JNIEnv* env = attachedEnv();
    if (!env) return;
    LocalFrame frame(env);
    // The frame has to be open before the method lookup and the call, so that the references made
    // by either are released on every way out.
    if (!frame.ok) {
        threw(env, "PushLocalFrame");
        return;
    }
    jmethodID id = scriptMethod(env, name, signature);
    if (!id) return;
    // The lambda runs before withScript returns, so callers may capture by reference. It must copy
    // any Java object it wants to keep.
    call(env, classes(env).script, id);
    threw(env, name);
}

// Gives 0 when the call could not be made at all, for example on an unattached thread or with a
// missing method.
int callInt(const char* name, const char* signature) {
    int result = 0;
    withScript(name, signature, [&](JNIEnv* env, jclass c, jmethodID id) { result = env->CallStaticIntMethod(c, id); });
    return result;
}

int callCount() { return callInt("callCount", "()I"); }

JavaValue valueOf(JNIEnv* env, const Classes& k, jobject o) {
    // Must come first: JNI's IsInstanceOf answers true for a null object whatever the class.
    if (!o) return javaNull();
    if (env->IsInstanceOf(o, k.string)) {
        JavaValue v = javaText(ownText(env, static_cast<jstring>(o)));
        // The UTF-16 units are kept beside the text because modified UTF-8 spells some characters
        // differently from standard UTF-8.
        v.chars = charsOf(env, static_cast<jstring>(o));
        return v;
    }
    if (env->IsInstanceOf(o, k.boxedDouble)) return javaReal(env->CallDoubleMethod(o, k.doubleValue));
    if (env->IsInstanceOf(o, k.boxedInteger)) return javaInt(env->CallIntMethod(o, k.intValue));
    if (env->IsInstanceOf(o, k.boxedBoolean)) return javaBool(env->CallBooleanMethod(o, k.booleanValue) != JNI_FALSE);
    if (env->IsInstanceOf(o, k.doubleArray)) return javaReals(ownReals(env, static_cast<jdoubleArray>(o)));
    // Null takes the argument's place, so the arguments after it keep their positions.
    ADD_FAILURE() << "the test double recorded an argument of an unexpected type";
    return javaNull();
}

// Tries 1 to 17 significant digits and stops at the first text that reads back as the same double;
// 17 are enough for any finite one. So 0.1 gives "0.1", 12 gives "12" at the second try, and 100
// gives "1e+02" at the first. NaN never equals itself, so its loop runs to the end and leaves the
// text of the last try.
std::string shortestReal(double value) {
    char buffer[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

} // namespace

// Only the field that belongs to the kind is compared. Values of different kinds are unequal, so
// Int 1 does not equal Real 1.0.
bool JavaValue::operator==(const JavaValue& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::Null: return true;
    case Kind::Text: return text == o.text;
    // real != real holds only for NaN, so two NaNs count as equal here and a test can expect one.
    case Kind::Real: return real == o.real || (real != real && o.real != o.real);
    case Kind::Int: return integer == o.integer;
    case Kind::Bool: return boolean == o.boolean;
    case Kind::Reals: return reals == o.reals;
    }
    return false;
}

// A default JavaValue is already Null. The makers below set the kind and its matching field
// together and leave the others at their defaults.
JavaValue javaNull() { return JavaValue{}; }
JavaValue javaText(const std::string& text) {
    JavaValue v;
    v.kind = JavaValue::Kind::Text;
    v.text = text;
    return v;
}
JavaValue javaReal(double value) {
    JavaValue v;
    v.kind = JavaValue::Kind::Real;
    v.real = value;
    return v;
}
JavaValue javaInt(int32_t value) {
    JavaValue v;
    v.kind = JavaValue::Kind::Int;
    v.integer = value;
    return v;
}
JavaValue javaBool(bool value) {
    JavaValue v;
    v.kind = JavaValue::Kind::Bool;
    v.boolean = value;
    return v;
}
JavaValue javaReals(const std::vector<double>& values) {
    JavaValue v;
    v.kind = JavaValue::Kind::Reals;
    v.reals = values;
    return v;
}

// Real 1.0 and Int 1 both print as 1, so texts cannot tell these kinds apart; compare JavaValues
// for that. The text "null" keeps its quotes and differs from a null.
std::string describe(const JavaValue& v) {
    switch (v.kind) {
    case JavaValue::Kind::Null: return "null";
    case JavaValue::Kind::Text: return "\"" + v.text + "\"";
    case JavaValue::Kind::Real: return shortestReal(v.real);
    case JavaValue::Kind::Int: return std::to_string(v.integer);
    case JavaValue::Kind::Bool: return v.boolean ? "true" : "false";
    case JavaValue::Kind::Reals: {
        std::string s = "[";
        for (size_t i = 0; i < v.reals.size(); ++i) s += (i ? ", " : "") + shortestReal(v.reals[i]);
        return s + "]";
    }
    }
    return "?";
}

// A method m with the arguments text a, null and real 0.5 gives m("a", null, 0.5). Thread and
// target are left out, so calls that differ only there have equal texts.
std::string describe(const JavaCall& call) {
    std::string s = call.method + "(";
    for (size_t i = 0; i < call.args.size(); ++i) s += (i ? ", " : "") + describe(call.args[i]);
    return s + ")";
}

// gtest finds PrintTo by argument-dependent lookup, so both overloads must stay in the namespace
// of their types.
void PrintTo(const JavaValue& value, std::ostream* os) { *os << describe(value); }
void PrintTo(const JavaCall& call, std::ostream* os) {
    *os << describe(call) << " on thread \"" << call.threadName << "\" (" << call.threadId << ")";
}

void reset() {
    withScript("reset", "()V", [](JNIEnv* env, jclass c, jmethodID id) { env->CallStaticVoidMethod(c, id); });
}

void setAnswer(const std::string& method, bool value) {
    withScript("setAnswer", "(Ljava/lang/String;Z)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newString(env, method), static_cast<jboolean>(value));
    });
}

void queueAnswer(const std::string& method, bool value) {
    withScript("queueAnswer", "(Ljava/lang/String;Z)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newString(env, method), static_cast<jboolean>(value));
    });
}

void setProp(const std::string& key, const JavaText& value) {
    withScript("setProp", "(Ljava/lang/String;Ljava/lang/String;)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        // The key takes the std::string overload and is never null; the value takes the JavaText
        // one and may be.
        env->CallStaticVoidMethod(c, id, newString(env, key), newString(env, value));
    });
}

void setInstanceProp(const std::string& instanceName, const std::string& key, const JavaText& value) {
    withScript("setInstanceProp", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
               [&](JNIEnv* env, jclass c, jmethodID id) {
                   env->CallStaticVoidMethod(c, id, newString(env, instanceName), newString(env, key),
                                             newString(env, value));
               });
}

void setData(const std::optional<std::vector<double>>& values) {
    withScript("setData", "([D)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newReals(env, values));
    });
}

void queueData(const std::optional<std::vector<double>>& values) {
    withScript("queueData", "([D)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newReals(env, values));
    });
}

void setLastError(const JavaText& text) {
    withScript("setLastError", "(Ljava/lang/String;)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newString(env, text));
    });
}

// Calls the same Java method as setLastError; only the way the string is built differs. The later
// of the two calls therefore decides.
void setLastErrorChars(const std::u16string& text) {
    withScript("setLastError", "(Ljava/lang/String;)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newChars(env, text));
    });
}

void setPropChars(const std::string& key, const std::u16string& value) {
    withScript("setProp", "(Ljava/lang/String;Ljava/lang/String;)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        // Only the value is given as UTF-16 units; the key still goes through NewStringUTF.
        env->CallStaticVoidMethod(c, id, newString(env, key), newChars(env, value));
    });
}

void throwFrom(const std::string& method, const std::string& message) {
    withScript("throwFrom", "(Ljava/lang/String;Ljava/lang/String;)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newString(env, method), newString(env, message));
    });
}

void stopThrowing(const std::string& method) {
    withScript("stopThrowing", "(Ljava/lang/String;)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, newString(env, method));
    });
}

void setCreateReturnsNull(bool value) {
    withScript("setCreateReturnsNull", "(Z)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, static_cast<jboolean>(value));
    });
}

void setRecording(bool value) {
    withScript("setRecording", "(Z)V", [&](JNIEnv* env, jclass c, jmethodID id) {
        env->CallStaticVoidMethod(c, id, static_cast<jboolean>(value));
    });
}

// Does not use withScript, since it needs six method IDs at once and a fresh frame per entry. If
// reading an entry fails, the loop stops and the entries completed before it are returned.
std::vector<JavaCall> calls() {
    std::vector<JavaCall> result;
    JNIEnv* env = attachedEnv();
    if (!env) return result;
    const Classes& k = classes(env);
    // Read once, so calls that other threads log during the loop are not included.
    const int count = callCount();
    jmethodID method = scriptMethod(env, "callMethod", "(I)Ljava/lang/String;");
    jmethodID args = scriptMethod(env, "callArgs", "(I)[Ljava/lang/Object;");
    jmethodID threadName = scriptMethod(env, "callThreadName", "(I)Ljava/lang/String;");
    jmethodID threadId = scriptMethod(env, "callThreadId", "(I)J");
    jmethodID threadDaemon = scriptMethod(env, "callThreadDaemon", "(I)Z");
    jmethodID target = scriptMethod(env, "callTarget", "(I)I");
    if (!method || !args || !threadName || !threadId || !threadDaemon || !target) return result;
    for (jint i = 0; i < count; ++i) {
        // One frame per entry keeps the number of live references independent of the log's length.
        // The method IDs are not references and survive the pops.
        LocalFrame frame(env);
        if (!frame.ok) {
            threw(env, "PushLocalFrame");
            break;
        }
        JavaCall call;
        auto methodName = static_cast<jstring>(env->CallStaticObjectMethod(k.script, method, i));
        // Each Java call is checked before the next one, because calling on with an exception
        // pending is a JNI fault.
        if (threw(env, "callMethod")) break;
        call.method = ownText(env, methodName);
        auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(k.script, args, i));
        if (threw(env, "callArgs")) break;
        const jsize n = array ? env->GetArrayLength(array) : 0;
        for (jsize j = 0; j < n; ++j) {
            jobject element = env->GetObjectArrayElement(array, j);
            call.args.push_back(valueOf(env, k, element));
            threw(env, "reading an argument");
            // valueOf has copied the element, so its reference can go at once. Otherwise a call
            // with many arguments could outgrow the frame's 64 references.
            env->DeleteLocalRef(element);
        }
        auto thread = static_cast<jstring>(env->CallStaticObjectMethod(k.script, threadName, i));
        if (threw(env, "callThreadName")) break;
        call.threadName = ownText(env, thread);
        call.threadId = env->CallStaticLongMethod(k.script, threadId, i);
        if (threw(env, "callThreadId")) break;
        call.threadDaemon = env->CallStaticBooleanMethod(k.script, threadDaemon, i) != JNI_FALSE;
        if (threw(env, "callThreadDaemon")) break;
        call.target = env->CallStaticIntMethod(k.script, target, i);
        if (threw(env, "callTarget")) break;
        result.push_back(std::move(call));
    }
    return result;
}

std::vector<std::string> methods() {
    std::vector<std::string> names;
    for (const JavaCall& call : calls()) names.push_back(call.method);
    return names;
}

std::vector<std::string> callTexts() {
    std::vector<std::string> texts;
    for (const JavaCall& call : calls()) texts.push_back(describe(call));
    return texts;
}

std::string takeErr() {
    std::string text;
    withScript("takeErr", "()Ljava/lang/String;", [&](JNIEnv* env, jclass c, jmethodID id) {
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(c, id));
        // After an exception s is not a usable result. The text stays empty, and withScript
        // reports the exception once the lambda returns.
        if (!env->ExceptionCheck()) text = ownText(env, s);
    });
    return text;
}

int createdSimObjects() { return callInt("createdSimObjects", "()I"); }
int liveSimObjects() { return callInt("liveSimObjects", "()I"); }

// The mark is the number of calls logged so far, which is also the index of the next one.
size_t callMark() { return calls().size(); }

std::vector<JavaCall> javaCallsSince(size_t mark) {
    std::vector<JavaCall> all = calls();
    // Also covers a log that has become shorter than the mark, where begin() + mark would lie past
    // the end. With mark 3 and five calls, the entries at index 3 and 4 are returned.
    if (mark >= all.size()) return {};
    return std::vector<JavaCall>(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
}

std::vector<std::string> callTextsSince(size_t mark) {
    std::vector<std::string> texts;
    for (const JavaCall& call : javaCallsSince(mark)) texts.push_back(describe(call));
    return texts;
}

} // namespace simScript
