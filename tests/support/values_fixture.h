#ifndef BVFMU_TESTS_VALUES_FIXTURE_H
#define BVFMU_TESTS_VALUES_FIXTURE_H

// What the tests of initialization, setters and getters share: an instance
// of a model with chosen counts, brought to a chosen model state; the Java
// calls made since a mark; and an allocator that fences every block with
// guard bytes, so that a write outside a block shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fmi/component_record.h"
#include "fmi2Functions.h"
#include "fmu_host.h"
#include "model_states.h"
#include "sim_script.h"

namespace values {

// The counts the Java side answers, set before the instance is made (the
// length of reals is fixed by number_of_reals at instantiation). The default
// is the model of the examples: outputs at 0..1, their copy at 2..3, inputs
// at 4..6.
struct Model {
    int reals = 7;
    int outputs = 2;
    int inputs = 3;
};

inline void scriptCounts(const Model& m) {
    simScript::setProp("number_of_reals", std::to_string(m.reals));
    simScript::setProp("number_of_outputs", std::to_string(m.outputs));
    simScript::setProp("number_of_inputs", std::to_string(m.inputs));
}

using simScript::callMark;
using simScript::callTextsSince;
using simScript::javaCallsSince;

// allocateMemory and freeMemory that put guardBytes of a fixed pattern before
// and after every block and report guards found overwritten: when a block is
// given back, and for the live ones on demand. Memory is zeroed like calloc.
// The allocator that exists last is the one in use.
class GuardedAllocator {
public:
    // Wide enough that a whole 10 000-element array written past a small
    // block lands in the guard and is reported, not in the heap.
    static constexpr size_t guardBytes = size_t(128) << 10;
    static constexpr unsigned char pattern = 0xA5;

    GuardedAllocator() : previous_(current()) { current() = this; }
    ~GuardedAllocator() {
        for (auto& entry : blocks_) std::free(entry.first - guardBytes);
        current() = previous_;
    }
    GuardedAllocator(const GuardedAllocator&) = delete;
    GuardedAllocator& operator=(const GuardedAllocator&) = delete;

    static void* allocate(size_t nobj, size_t size) {
        GuardedAllocator* a = current();
        if (!a) {
            ADD_FAILURE() << "allocateMemory called while no GuardedAllocator exists";
            return nullptr;
        }
        if (size != 0 && nobj > (SIZE_MAX - 2 * guardBytes) / size) return nullptr;
        const size_t bytes = nobj * size;
        auto* raw = static_cast<unsigned char*>(std::calloc(bytes + 2 * guardBytes, 1));
        if (!raw) return nullptr;
        std::memset(raw, pattern, guardBytes);
        std::memset(raw + guardBytes + bytes, pattern, guardBytes);
        unsigned char* block = raw + guardBytes;
        a->blocks_[block] = bytes;
        return block;
    }

    static void release(void* obj) {
        GuardedAllocator* a = current();
        if (!a || !obj) return;
        auto* block = static_cast<unsigned char*>(obj);
        auto it = a->blocks_.find(block);
        if (it == a->blocks_.end()) {
            a->damage_.push_back("freeMemory of a pointer not handed out (or given back twice)");
            return;
        }
        a->checkGuards(block, it->second);
        a->blocks_.erase(it);
        std::free(block - guardBytes);
    }

    // Every overwritten guard seen so far, the live blocks' included.
    std::vector<std::string> damage() {
        for (const auto& entry : blocks_) checkGuards(entry.first, entry.second);
        return damage_;
    }

    // The byte size asked for a block handed out and not given back; 0 if unknown.
    size_t bytesOf(const void* block) const {
        auto it = blocks_.find(static_cast<unsigned char*>(const_cast<void*>(block)));
        return it == blocks_.end() ? 0 : it->second;
    }

    size_t liveBlocks() const { return blocks_.size(); }

private:
    static GuardedAllocator*& current() {
        static GuardedAllocator* active = nullptr;
        return active;
    }

    void checkGuards(unsigned char* block, size_t bytes) {
        for (size_t i = 0; i < guardBytes; ++i) {
            if (block[-1 - static_cast<std::ptrdiff_t>(i)] != pattern) {
                note("byte " + std::to_string(i) + " before a block of " + std::to_string(bytes) + " bytes");
                break;
            }
        }
        for (size_t i = 0; i < guardBytes; ++i) {
            if (block[bytes + i] != pattern) {
                note("byte " + std::to_string(i) + " after a block of " + std::to_string(bytes) + " bytes");
                break;
            }
        }
    }

    void note(const std::string& text) {
        for (const std::string& seen : damage_) {
            if (seen == text) return;
        }
        damage_.push_back("written: " + text);
    }

    std::map<unsigned char*, size_t> blocks_;
    std::vector<std::string> damage_;
    GuardedAllocator* previous_;
};

// An instance of a Model with the host that owns it; given back to the host
// when the test ends. Check ok() (ASSERT_TRUE) before using it.
class Instance {
public:
    explicit Instance(const Model& m = Model(), const InstantiateArgs& args = InstantiateArgs(),
                      GuardedAllocator* guarded = nullptr) {
        scriptCounts(m);
        if (guarded) {
            c = fmi2Instantiate(args.instanceName, args.fmuType, args.guid, args.resourceLocation, &guardedCallbacks,
                                args.visible, args.loggingOn);
        } else {
            c = host.instantiate(args);
        }
    }
    ~Instance() {
        if (c) fmi2FreeInstance(c);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return c != nullptr; }

    ComponentRecord& record() const { return *static_cast<ComponentRecord*>(c); }
    StateMask state() const { return record().state; }
    bool dirty() const { return record().valuesDirty != fmi2False; }
    double real(size_t index) const { return record().reals[index]; }
    std::vector<double> reals(size_t count) const {
        return std::vector<double>(record().reals, record().reals + count);
    }

    // Switches every log category on (fmi2SetDebugLogging with no names) or off.
    void logAll(bool on) { fmi2SetDebugLogging(c, on ? fmi2True : fmi2False, 0, nullptr); }

    // The model states reached through the library's own calls; each step
    // must succeed.
    void enterInitializationMode() { EXPECT_EQ(fmi2EnterInitializationMode(c), fmi2OK); }
    void leaveInitializationMode() {
        if (state() == StateInstantiated) enterInitializationMode();
        EXPECT_EQ(fmi2ExitInitializationMode(c), fmi2OK);
    }

    // A model state that no function of the library enters (StateStepFailed,
    // StateStepCanceled, StateStepInProgress, StateFatal, ...) is written
    // into the record directly.
    void forceState(StateMask s) { record().state = s; }

    // The lines the host's logger received ("fmi2Error logError 'inst': ...").
    std::vector<std::string> lines() const { return host.logger.lines(); }
    void clearLog() { host.logger.clear(); }

    FmuHost host;
    // The host's callbacks with the guarded allocator in place of the counting one.
    const fmi2CallbackFunctions guardedCallbacks{&RecordingLogger::callback, &GuardedAllocator::allocate,
                                                 &GuardedAllocator::release, nullptr, host.environment()};
    fmi2Component c = nullptr;
};

using modelStates::allStates;
using modelStates::NamedState;
using modelStates::stateName;

// Error lines as the host's logger records them.
inline std::string illegalCallLine(const std::string& function) {
    return "fmi2Error logError 'inst': " + function + ": Illegal call sequence.";
}
inline std::string nullArgumentLine(const std::string& function, const std::string& argument) {
    return "fmi2Error logError 'inst': " + function + ": Invalid argument " + argument + " = NULL.";
}
inline std::string illegalReferenceLine(const std::string& function, fmi2ValueReference vr) {
    return "fmi2Error logError 'inst': " + function + ": Illegal value reference " + std::to_string(vr) + ".";
}
inline std::string traceLine(const std::string& text) { return "fmi2OK logFmiCall 'inst': " + text; }

} // namespace values

#endif
