#ifndef BVFMU_TESTS_GUARDED_ALLOCATOR_H
#define BVFMU_TESTS_GUARDED_ALLOCATOR_H

// An allocator that fences every block with guard bytes, so that a write
// outside a block shows. A test hands it to an instance with
// RunHost::allocateWith(&GuardedAllocator::allocate, &GuardedAllocator::release).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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

#endif
