// The API-sequence fuzzer: one input is a run of exported calls on up to
// four instances, with NULL, huge and odd arguments, some of them from a
// thread the VM does not know, against a simulation class whose answers come
// from the same input (fuzz/java, bvfuzz.Answers).
//
// Input: byte 0 gives the length of the call part (2 bytes per unit), which
// follows it; the rest is the Java side's answers.
//
// Oracles besides the sanitizers: every block the library took from the
// host's allocateMemory is given back once all instances are freed, and none
// twice (the counting allocator); no Java exception is left pending after an
// exported call; a thread the host attached stays attached and one the VM did
// not know is detached again; the logger gets the callbacks' environment and
// formats that a host can use; the VM reports no JNI fault under -Xcheck:jni.

#include <jni.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bvfmu.h"
#include "c_host.h"
#include "counting_allocator.h"
#include "fmi2Functions.h"

namespace {

// Every oracle that fails ends here. The abort is what makes the fuzzer record the current input
// as a crash, and the flush comes first because abort does not have to write out buffered streams.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "bvfmu fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// ---- The VM ------------------------------------------------------------------

JavaVM* vm = nullptr;
// A JNIEnv belongs to one thread, so this one may be used only on the thread that ran startVm.
// afterCall also compares against it to see that the library left that thread's attachment alone.
JNIEnv* mainEnv = nullptr;
jclass answersClass = nullptr;
jmethodID feedMethod = nullptr;

// The markers may stand anywhere in the text, while WARNING and FATAL ERROR count only at its very
// start, so a message that merely mentions a warning further on does not end the run.
bool reportsJniFault(const char* text) {
    static const char* const markers[] = {"in native method", "JNI local refs", "JNI call made",
                                          "Calling other JNI functions"};
    for (const char* m : markers) {
        if (std::strstr(text, m) != nullptr) return true;
    }
    return std::strncmp(text, "WARNING", 7) == 0 || std::strncmp(text, "FATAL ERROR", 11) == 0;
}

// The VM's own messages; a JNI fault that -Xcheck:jni reports ends the run.
jint JNICALL vmOutput(FILE* stream, const char* format, va_list args) {
    char text[2048];
    // A message of 2048 bytes or more is cut to fit and only the kept part is printed and
    // searched. The value returned is still the full length, as a vfprintf replacement owes its
    // caller.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    std::fputs(text, stream == stdout ? stdout : stderr);
    if (reportsJniFault(text)) fault(std::string("the VM reports a JNI fault: ") + text);
    return length;
}

// Creates the process's one Java VM and looks up what feedAnswers needs for each input. With quiet
// set it also calls the Java class's quiet method once. Any step that fails ends the process,
// since no input could be judged without the VM.
void startVm(bool quiet) {
    std::string classPath = std::string("-Djava.class.path=") + BVFMU_FUZZ_JAR;
    // The options only point at their strings, so classPath has to stay alive and unchanged until
    // JNI_CreateJavaVM has returned.
    JavaVMOption options[4] = {};
    options[0].optionString = const_cast<char*>("-Xcheck:jni");
    options[1].optionString = classPath.data();
    options[2].optionString = const_cast<char*>("vfprintf");
    options[2].extraInfo = reinterpret_cast<void*>(&vmOutput);
    // A small heap keeps a long run's memory flat: the answers' arrays are
    // garbage at once.
    options[3].optionString = const_cast<char*>("-Xmx256m");
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 4;
    args.options = options;
    // With JNI_FALSE the VM refuses to start on an option it does not recognise, so a run cannot
    // go on with the JNI checks silently left out.
    args.ignoreUnrecognized = JNI_FALSE;
    void* env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) fault("the Java VM did not start");
    mainEnv = static_cast<JNIEnv*>(env);
    jclass local = mainEnv->FindClass("bvfuzz/Answers");
    if (local == nullptr) fault("bvfuzz.Answers is not on the class path " BVFMU_FUZZ_JAR);
    // The global reference outlives the local one from FindClass and keeps the class loaded, which
    // in turn keeps feedMethod valid for all later inputs.
    answersClass = static_cast<jclass>(mainEnv->NewGlobalRef(local));
    mainEnv->DeleteLocalRef(local);
    feedMethod = mainEnv->GetStaticMethodID(answersClass, "feed", "([B)V");
    if (feedMethod == nullptr) fault("bvfuzz.Answers has no feed(byte[])");
    if (quiet) {
        jmethodID quietMethod = mainEnv->GetStaticMethodID(answersClass, "quiet", "()V");
        if (quietMethod == nullptr) fault("bvfuzz.Answers has no quiet()");
        mainEnv->CallStaticVoidMethod(answersClass, quietMethod);
        if (mainEnv->ExceptionCheck()) fault("bvfuzz.Answers.quiet threw");
    }
}

// Hands the tail of the input to the Java side before the first exported call, so that the answers
// are in place when the library asks. Size 0 is fine and gives an empty array.
void feedAnswers(const uint8_t* data, size_t size) {
    jbyteArray array = mainEnv->NewByteArray(static_cast<jsize>(size));
    if (array == nullptr) fault("no Java array for the answers");
    mainEnv->SetByteArrayRegion(array, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data));
    mainEnv->CallStaticVoidMethod(answersClass, feedMethod, array);
    if (mainEnv->ExceptionCheck()) fault("bvfuzz.Answers.feed threw");
    // This thread never returns to Java between inputs, so nothing would release the reference by
    // itself; without this line one array per input would stay reachable.
    mainEnv->DeleteLocalRef(array);
}

// ---- The input ---------------------------------------------------------------

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    // Past the end this yields 0 instead of failing, so a call whose bytes run out midway still
    // gets a full set of arguments, each decoded from zeros. Callers need no bounds check of their
    // own.
    unsigned next() { return at < size ? data[at++] : 0u; }
    // The byte is reduced modulo the table's length: in the 16 entries of realTable, byte 27 gives
    // index 11, which is NAN. Adding, removing or moving an entry therefore changes what inputs
    // already saved mean.
    template <size_t N, typename T> const T& pick(const T (&table)[N]) { return table[next() % N]; }
};

const double realTable[] = {0.0,     1.0,    0.1,      -1.0, 1e308,    -1e308, DBL_MAX, DBL_MIN, -0.0,
                            INFINITY, -INFINITY, NAN,   10.0, 1e-300, 3.5,    -0.1};
const fmi2ValueReference referenceTable[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 0x7fffffff, 0xffffffff};
// These counts are passed only together with a NULL array, so no host buffer has to match them.
// They probe size arithmetic: SIZE_MAX times an element size wraps around, and 2 to the power 32
// becomes 0 when narrowed to 32 bits.
const size_t hugeCounts[] = {SIZE_MAX, SIZE_MAX / 2, size_t(1) << 32, size_t(1) << 40, 0x7fffffff};
const char* const textTable[] = {"", "text", "%s%s%n", "pump\xf0\x9f\x98\x80", "\xff\xfe", nullptr};
// The entries with printf conversions must reach the logger as arguments and not as part of its
// format; in a format they would call for variadic arguments nobody passed. NULL and bytes outside
// ASCII are mixed in for the string conversions.
const char* const nameTable[] = {"a", "b", "c", "pump\xf0\x9f\x98\x80", "", nullptr,
                                 "\xc3\x28 invalid", "caf\xc3\xa9", "%s%n%s", "\xed\xa0\x80 surrogate"};
const char* const categoryTable[] = {"logAll", "logError", "logFmiCall", "logEvent", "logNothing", nullptr,
                                     "%s"};
// Only 0 to 3 are status kinds that FMI 2.0 defines; the others must be turned down without being
// used as an index.
const int kindTable[] = {0, 1, 2, 3, 4, -1, 1000, INT_MIN, INT_MAX};

// ---- The host ----------------------------------------------------------------

constexpr int slotCount = 4;

// What one input's calls share. There is no lock because a worker thread is joined before its
// creator goes on, so only one thread at a time touches this. The single FMU state is common to
// all slots, which lets a state from one instance be offered to another.
struct Host {
    fmi2Component slots[slotCount] = {};
    fmi2FMUstate state = nullptr;
    bool reenter = false;
    int depth = 0;
};

// Each new thread starts with its own copy set to false, so worker threads get the detached check
// in afterCall without having to register anything.
thread_local bool onMainThread = false; // the thread that started the VM

Host* host = nullptr; // the run's host, for the logger's reentrant calls
long long logged = 0;

// Acts as a demanding host: it checks what the library passes, may call back into the library, and
// then formats the message in full. It runs inside an exported call, on whichever thread made that
// call.
void logger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
            fmi2String category, fmi2String message, ...) {
    // callbacks() stores the address of the run's Host as the environment, so the two must be
    // equal. This is also why host is cleared only after the last instance is freed.
    if (environment != host) fault("the logger got another componentEnvironment than the callbacks'");
    if (message == nullptr) fault("the logger got a NULL message");
    if (status < fmi2OK || status > fmi2Pending) fault("the logger got a status outside fmi2Status");
    size_t seen = (instanceName ? std::strlen(instanceName) : 0) + (category ? std::strlen(category) : 0);
    // A logger that calls back into the library before it formats the
    // message: what it was given must still be valid after that.
    if (host->reenter && host->depth == 0) {
        // The calls below may log in their turn. The nested logger call then sees depth 1 and only
        // formats its message, so the recursion stops after one level.
        ++host->depth;
        seen += std::strlen(fmi2GetVersion()) + std::strlen(fmi2GetTypesPlatform());
        for (fmi2Component c : host->slots) {
            fmi2Boolean terminated = fmi2False;
            // An instance still being created or already being freed is not in slots, since the
            // slot is filled after fmi2Instantiate returns and emptied before fmi2FreeInstance is
            // called.
            if (c != nullptr) fmi2GetBooleanStatus(c, fmi2Terminated, &terminated);
        }
        --host->depth;
    }
    char text[512];
    va_list args;
    va_start(args, message);
    // The length returned is that of the whole text even when it exceeds the buffer, so a long
    // message is no error; only a negative value is.
    const int length = std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    if (length < 0) fault(std::string("the logger got a format it cannot use: ") + message);
    logged += static_cast<long long>(seen) + length;
}

// Variants 5, 6 and 7 modulo 8 each leave out one function: the logger, the allocator or the
// release. The remaining five give a complete set, and the environment is set in all of them.
fmi2CallbackFunctions callbacks(Host* h, unsigned variant) {
    switch (variant % 8) {
    case 5: return {nullptr, CountingAllocator::allocate, CountingAllocator::release, nullptr, h};
    case 6: return {logger, nullptr, CountingAllocator::release, nullptr, h};
    case 7: return {logger, CountingAllocator::allocate, nullptr, nullptr, h};
    default: return {logger, CountingAllocator::allocate, CountingAllocator::release, nullptr, h};
    }
}

// The callbacks an instance keeps a pointer to live for the whole run.
std::vector<std::unique_ptr<fmi2CallbackFunctions>> callbackStore;

void consume(size_t n) { logged += static_cast<long long>(n); }

// After every exported call: the oracles that hold on the calling thread.
void afterCall(const char* what) {
    if (host->depth > 0) return;
    if (onMainThread) {
        void* env = nullptr;
        // Both a detached thread and one that was detached and attached anew are caught here, the
        // second only if its JNIEnv differs from the first.
        if (vm->GetEnv(&env, JNI_VERSION_1_8) != JNI_OK || env != mainEnv)
            fault(std::string("the main thread is no longer attached as before after ") + what);
        if (mainEnv->ExceptionCheck()) fault(std::string("a Java exception is left pending after ") + what);
    } else {
        void* env = nullptr;
        if (vm->GetEnv(&env, JNI_VERSION_1_8) != JNI_EDETACHED)
            fault(std::string("a thread the VM did not know stays attached after ") + what);
    }
}

// Frees the instance, which the host forgets first: a reentrant logger call
// must not reach an instance that is going away.
void freeSlot(fmi2Component& slot) {
    fmi2Component doomed = slot;
    slot = nullptr;
    fmi2FreeInstance(doomed);
    afterCall("fmi2FreeInstance");
}

// One value in five stands for no instance: byte 9 gives 9 % 5 = 4 and so NULL. The result is a
// reference so that freeSlot can clear the real slot, which is why the caller supplies none as
// storage for the NULL case.
fmi2Component& slotOf(Host& h, Bytes& in, fmi2Component& none) {
    const unsigned s = in.next() % (slotCount + 1);
    if (s == slotCount) {
        none = nullptr;
        return none;
    }
    return h.slots[s];
}

// Value-reference arrays: a short real array, or NULL with a count up to huge.
struct References {
    std::vector<fmi2ValueReference> storage;
    const fmi2ValueReference* vr = nullptr;
    size_t n = 0;
    bool nullValues = false; // the value array is NULL as well
};

References references(Bytes& in) {
    References r;
    const unsigned c = in.next();
    if (c < 200) {
        // Gives 0 to 8 references. Byte 22 makes 4 of them with a NULL value array, as 22 % 23 is
        // 22; byte 9 makes an empty list with a NULL pointer, being odd with 9 % 9 = 0.
        const size_t n = c % 9;
        for (size_t i = 0; i < n; ++i) r.storage.push_back(in.pick(referenceTable));
        r.n = n;
        r.vr = r.storage.data();
        if (n == 0 && (c & 1)) r.vr = nullptr;
        r.nullValues = c % 23 == 22;
    } else {
        // Odd bytes take a huge count and even ones a count of 1 to 3, so 200 gives 3. Callers
        // must size their vectors from n only when vr is set; otherwise a huge count would be
        // allocated here in the host.
        r.n = (c & 1) ? in.pick(hugeCounts) : 1 + c % 3;
        r.vr = nullptr;
        r.nullValues = c & 2;
    }
    return r;
}

void oneCall(Host& h, Bytes& in, int level);

// Runs one to four calls on a new thread that is not attached to the VM, and waits for it. The
// calls thus stay in sequence, and afterCall checks on that thread that each left it detached.
void onUnknownThread(Host& h, Bytes& in, int level) {
    const unsigned count = 1 + in.next() % 4;
    // The calls' bytes are taken here, so the thread reads no shared reader.
    std::vector<uint8_t> part;
    // Up to 12 bytes are set aside per call: a count byte of 6 gives 3 calls and at most 36 bytes.
    // What the thread leaves unread is dropped and does not return to the main sequence.
    for (unsigned i = 0; i < count * 12 && !in.done(); ++i) part.push_back(static_cast<uint8_t>(in.next()));
    std::thread worker([&h, part, count, level] {
        Bytes mine{part.data(), part.size()};
        for (unsigned i = 0; i < count && !mine.done(); ++i) oneCall(h, mine, level + 1);
    });
    worker.join();
}

// Decodes and makes one call, followed by its oracles. Operations with several case labels come up
// more often, such as instantiation, fmi2SetReal and fmi2DoStep with three each. Renumbering the
// cases changes the meaning of saved inputs.
void oneCall(Host& h, Bytes& in, int level) {
    fmi2Component none = nullptr;
    const unsigned op = in.next() % 40;
    switch (op) {
    case 0: {
        consume(std::strlen(fmi2GetVersion()));
        consume(std::strlen(fmi2GetTypesPlatform()));
        const bvfmuVersion* v = getver();
        if (v == nullptr || v != getver()) fault("getver does not give one static record");
        afterCall("getver");
        break;
    }
    case 1:
    case 2:
    case 3: {
        const unsigned s = in.next() % slotCount;
        // The old instance must go first; overwriting the slot would lose the only handle to it,
        // and its blocks would then show up as not given back.
        if (h.slots[s] != nullptr) freeSlot(h.slots[s]);
        const char* name = in.pick(nameTable);
        const unsigned type = in.next();
        // Bytes from 240 on give -10 to 5, mostly values outside fmi2Type, which is why the type
        // travels as a plain int.
        const int fmuType = type < 200 ? fmi2CoSimulation : type < 240 ? fmi2ModelExchange : int(type) - 250;
        const unsigned g = in.next();
        const char* guid = g < 220 ? BVFMU_FUZZ_GUID : g < 232 ? nullptr : g < 244 ? "" : "{0}";
        const char* resources = in.pick(textTable);
        const unsigned cb = in.next();
        const fmi2CallbackFunctions* functions = nullptr;
        if (cb % 16 != 15) {
            // The unique_ptr keeps each structure at its address while the vector grows, as
            // instances may hold pointers to it. Below 160 the set is complete; above, byte 173
            // gives variant 5 and so no logger, while 175 passes no structure at all because 175 %
            // 16 is 15.
            callbackStore.push_back(std::make_unique<fmi2CallbackFunctions>(callbacks(&h, cb < 160 ? 0 : cb)));
            functions = callbackStore.back().get();
        }
        const unsigned flags = in.next();
        h.slots[s] = cHostInstantiate(name, fmuType, guid, resources, functions, flags & 1, (flags & 2) != 0);
        afterCall("fmi2Instantiate");
        break;
    }
    case 4: {
        freeSlot(slotOf(h, in, none));
        break;
    }
    case 5: {
        fmi2Component c = slotOf(h, in, none);
        const unsigned k = in.next();
        std::vector<fmi2String> categories;
        for (unsigned i = 0; i < k % 6; ++i) categories.push_back(in.pick(categoryTable));
        // From 200 on the list is NULL while the count is not necessarily 0: byte 200 claims 2
        // categories, and byte 202 takes a count from hugeCounts.
        const bool nullList = k >= 200;
        fmi2SetDebugLogging(c, (k & 1) ? fmi2True : fmi2False,
                            nullList ? ((k & 2) ? in.pick(hugeCounts) : categories.size()) : categories.size(),
                            nullList ? nullptr : categories.data());
        afterCall("fmi2SetDebugLogging");
        break;
    }
    case 6:
    case 7: {
        fmi2Component c = slotOf(h, in, none);
        const unsigned f = in.next();
        fmi2SetupExperiment(c, f & 1, in.pick(realTable), in.pick(realTable), (f & 2) ? fmi2True : fmi2False,
                            in.pick(realTable));
        afterCall("fmi2SetupExperiment");
        break;
    }
    case 8: fmi2EnterInitializationMode(slotOf(h, in, none)); afterCall("fmi2EnterInitializationMode"); break;
    case 9:
    case 10: fmi2ExitInitializationMode(slotOf(h, in, none)); afterCall("fmi2ExitInitializationMode"); break;
    case 11: fmi2Terminate(slotOf(h, in, none)); afterCall("fmi2Terminate"); break;
    case 12: fmi2Reset(slotOf(h, in, none)); afterCall("fmi2Reset"); break;
    case 13:
    case 14: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        // The vector holds exactly n elements, so a write past the last one leaves the heap block
        // and AddressSanitizer can report it. The other getters and setters size their arrays the
        // same way.
        std::vector<fmi2Real> values(r.vr ? r.n : 0);
        fmi2GetReal(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2GetReal");
        break;
    }
    case 15: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        std::vector<fmi2Integer> values(r.vr ? r.n : 0);
        fmi2GetInteger(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2GetInteger");
        break;
    }
    case 16: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        std::vector<fmi2Boolean> values(r.vr ? r.n : 0);
        fmi2GetBoolean(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2GetBoolean");
        break;
    }
    case 17: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        std::vector<fmi2String> values(r.vr ? r.n : 0, nullptr);
        const fmi2Status status = fmi2GetString(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        // The strings are read before any other call on the instance, and only after fmi2OK.
        // Entries start as NULL, so one the library did not fill is passed over.
        if (status == fmi2OK) {
            for (fmi2String s : values) {
                if (s != nullptr) consume(std::strlen(s));
            }
        }
        afterCall("fmi2GetString");
        break;
    }
    case 18:
    case 19:
    case 20: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        std::vector<fmi2Real> values;
        for (size_t i = 0; r.vr && i < r.n; ++i) values.push_back(in.pick(realTable));
        fmi2SetReal(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2SetReal");
        break;
    }
    case 21: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        std::vector<fmi2Integer> values(r.vr ? r.n : 0, INT_MIN);
        fmi2SetInteger(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2SetInteger");
        break;
    }
    case 22: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        // The value 7 is neither fmi2True nor fmi2False, so the setter meets a boolean outside the
        // two defined values.
        std::vector<fmi2Boolean> values(r.vr ? r.n : 0, 7);
        fmi2SetBoolean(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2SetBoolean");
        break;
    }
    case 23: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        std::vector<fmi2String> values;
        for (size_t i = 0; r.vr && i < r.n; ++i) values.push_back(in.pick(textTable));
        fmi2SetString(c, r.vr, r.n, r.nullValues || !r.vr ? nullptr : values.data());
        afterCall("fmi2SetString");
        break;
    }
    case 24: {
        fmi2Component c = slotOf(h, in, none);
        const unsigned w = in.next();
        fmi2Byte buffer[16] = {};
        size_t size = 0;
        // The remainder picks the function and bit 8 turns its pointer into NULL: 12 is
        // fmi2GetFMUstate without a place for the state, and 10 is fmi2SerializeFMUstate with a
        // NULL buffer said to hold SIZE_MAX bytes.
        switch (w % 6) {
        case 0: fmi2GetFMUstate(c, (w & 8) ? nullptr : &h.state); break;
        case 1: fmi2SetFMUstate(c, h.state); break;
        case 2: fmi2FreeFMUstate(c, (w & 8) ? nullptr : &h.state); break;
        case 3: fmi2SerializedFMUstateSize(c, h.state, (w & 8) ? nullptr : &size); break;
        case 4: fmi2SerializeFMUstate(c, h.state, (w & 8) ? nullptr : buffer, (w & 8) ? SIZE_MAX : sizeof buffer); break;
        default:
            fmi2DeSerializeFMUstate(c, (w & 8) ? nullptr : buffer, (w & 8) ? in.pick(hugeCounts) : sizeof buffer,
                                    (w & 16) ? nullptr : &h.state);
            break;
        }
        afterCall("an FMU-state function");
        break;
    }
    case 25: {
        fmi2Component c = slotOf(h, in, none);
        References unknowns = references(in);
        References knowns = references(in);
        std::vector<fmi2Real> seed(knowns.vr ? knowns.n : 0, 1.0);
        std::vector<fmi2Real> result(unknowns.vr ? unknowns.n : 0);
        fmi2GetDirectionalDerivative(c, unknowns.vr, unknowns.n, knowns.vr, knowns.n,
                                     knowns.vr ? seed.data() : nullptr, unknowns.vr ? result.data() : nullptr);
        afterCall("fmi2GetDirectionalDerivative");
        break;
    }
    case 26: fmi2EnterEventMode(slotOf(h, in, none)); afterCall("fmi2EnterEventMode"); break;
    case 27: {
        fmi2Component c = slotOf(h, in, none);
        fmi2EventInfo info{};
        fmi2NewDiscreteStates(c, (in.next() & 1) ? nullptr : &info);
        afterCall("fmi2NewDiscreteStates");
        break;
    }
    case 28: fmi2EnterContinuousTimeMode(slotOf(h, in, none)); afterCall("fmi2EnterContinuousTimeMode"); break;
    case 29: {
        fmi2Component c = slotOf(h, in, none);
        const unsigned f = in.next();
        fmi2Boolean enter = fmi2False;
        fmi2Boolean terminate = fmi2False;
        fmi2CompletedIntegratorStep(c, f & 1, (f & 2) ? nullptr : &enter, (f & 4) ? nullptr : &terminate);
        afterCall("fmi2CompletedIntegratorStep");
        break;
    }
    case 30: {
        fmi2Component c = slotOf(h, in, none);
        fmi2SetTime(c, in.pick(realTable));
        afterCall("fmi2SetTime");
        break;
    }
    case 31: {
        // The continuous-state functions and the event indicators: an array
        // of the count given, or NULL with any count.
        fmi2Component c = slotOf(h, in, none);
        const unsigned w = in.next();
        const bool null = w >= 128;
        // Byte 6 passes two values to fmi2GetDerivatives (6 % 4 = 2, 6 % 5 = 1); byte 136 passes
        // NULL to the same function with a count from hugeCounts.
        const size_t n = null ? ((w & 8) ? in.pick(hugeCounts) : w % 4) : w % 4;
        std::vector<fmi2Real> x(null ? 0 : n, 1.0);
        fmi2Real* p = null ? nullptr : x.data();
        switch (w % 5) {
        case 0: fmi2SetContinuousStates(c, p, n); break;
        case 1: fmi2GetDerivatives(c, p, n); break;
        case 2: fmi2GetEventIndicators(c, p, n); break;
        case 3: fmi2GetContinuousStates(c, p, n); break;
        default: fmi2GetNominalsOfContinuousStates(c, p, n); break;
        }
        afterCall("a continuous-state function");
        break;
    }
    case 32: {
        fmi2Component c = slotOf(h, in, none);
        References r = references(in);
        const unsigned w = in.next();
        std::vector<fmi2Integer> orders(r.vr ? r.n : 0, static_cast<fmi2Integer>(w % 3));
        std::vector<fmi2Real> values(r.vr ? r.n : 0, 0.5);
        if (w & 1) {
            fmi2SetRealInputDerivatives(c, r.vr, r.n, r.vr ? orders.data() : nullptr, r.vr ? values.data() : nullptr);
        } else {
            fmi2GetRealOutputDerivatives(c, r.vr, r.n, r.vr ? orders.data() : nullptr, r.vr ? values.data() : nullptr);
        }
        afterCall("an input or output derivative function");
        break;
    }
    case 33:
    case 34:
    case 35: {
        fmi2Component c = slotOf(h, in, none);
        const fmi2Real t = in.pick(realTable);
        const fmi2Real step = in.pick(realTable);
        fmi2DoStep(c, t, step, in.next() & 1);
        afterCall("fmi2DoStep");
        break;
    }
    case 36: fmi2CancelStep(slotOf(h, in, none)); afterCall("fmi2CancelStep"); break;
    case 37: {
        fmi2Component c = slotOf(h, in, none);
        const unsigned w = in.next();
        const int kind = in.pick(kindTable);
        union {
            fmi2Status status;
            fmi2Real real;
            fmi2Integer integer;
            fmi2Boolean boolean;
            fmi2String string;
        } value{};
        const fmi2Status status = cHostStatusQuery(static_cast<int>(w % 5), c, kind, (w & 8) ? nullptr : &value);
        // The string member is meaningful only after the fifth query, so it is read only for w % 5
        // == 4 with fmi2OK and a result pointer that was really passed: byte 4 qualifies, while 9
        // has bit 8 set.
        if (status == fmi2OK && w % 5 == 4 && !(w & 8) && value.string != nullptr) consume(std::strlen(value.string));
        afterCall("a status query");
        break;
    }
    case 38:
        // The limit lets a worker thread start one more thread, and that one none, so nesting ends
        // at two whatever the input says.
        if (level < 2) onUnknownThread(h, in, level);
        break;
    default: {
        const unsigned w = in.next();
        if (w & 1) {
            // Only an odd byte switches the logger's calls back into the library, and the setting
            // lasts until the next switch or the end of the calls.
            h.reenter = !h.reenter;
        }
        break;
    }
    }
}

bool started = false;

// Only the first call has an effect, so its quiet value holds for the whole process: a replay has
// to call bvfmuFuzzStartLoud before its first input. The calling thread becomes the main thread
// and must also run every input.
void start(bool quiet) {
    if (!started) {
        onMainThread = true;
        startVm(quiet);
        started = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start(true);
    return 0;
}

// The replay runs the VM with its stack traces shown.
extern "C" void bvfmuFuzzStartLoud() { start(false); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start(true);
    // With 10 bytes of input and a first byte of 3, the calls get bytes 1 to 6 and the answers the
    // last 3. A first byte that asks for more than there is gives the calls everything and leaves
    // the answers empty.
    const size_t callBytes = size == 0 ? 0 : std::min(size - 1, static_cast<size_t>(data[0]) * 2);
    Bytes calls{size == 0 ? data : data + 1, callBytes};
    const size_t answersAt = size == 0 ? 0 : 1 + callBytes;
    feedAnswers(data + answersAt, size - answersAt);

    CountingAllocator allocator;
    // Every few requests one fails, as the input's first call byte says.
    if (callBytes > 0 && data[1] >= 224) allocator.failRequest(data[1] % 8);
    Host h;
    host = &h;
    // The call part can be 510 bytes long and an operation may take a single byte, so the limit of
    // 256 bounds the time one input can use.
    for (int i = 0; i < 256 && !calls.done(); ++i) oneCall(h, calls, 0);
    h.reenter = false;
    for (fmi2Component& c : h.slots) {
        if (c != nullptr) freeSlot(c);
    }
    // The order matters from here on: the instances are freed first because they may still use
    // their callbacks, then the callbacks go, and only then can the allocator's balance be judged.
    callbackStore.clear();
    if (!allocator.balanced()) fault("the host's memory is not given back as it was taken: " + allocator.report());
    host = nullptr;
    return 0;
}
