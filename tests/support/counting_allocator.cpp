/*
 * Keeps the books on memory callbacks for a test. The static callbacks find the newest allocator
 * through one atomic pointer and then work on its records under its lock. Each allocator remembers
 * the one it replaced, so nested ones must be destroyed in reverse order of creation.
 */
#include "counting_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace {
std::atomic<CountingAllocator*> active{nullptr};

CountingAllocator* current() {
    CountingAllocator* a = active.load();
    // ADD_FAILURE does not stop the test, so callers must still handle the null result.
    if (!a) ADD_FAILURE() << "the library called a memory callback while no CountingAllocator exists";
    return a;
}
} // namespace

CountingAllocator::CountingAllocator() : previous_(active.exchange(this)) {}

CountingAllocator::~CountingAllocator() {
    active.store(previous_);
    for (auto& [block, index] : live_) std::free(block);
}

void* CountingAllocator::allocate(size_t nobj, size_t size) {
    CountingAllocator* a = current();
    if (!a) return nullptr;
    std::lock_guard<std::mutex> guard(a->lock_);
    AllocationRequest r;
    r.nobj = nobj;
    r.size = size;
    // Dividing avoids the overflow being tested for, and the size check avoids dividing by 0. With
    // a 64-bit size_t, 2^62 objects of 8 bytes exceed the limit of 2^61 - 1.
    r.overflows = size != 0 && nobj > SIZE_MAX / size;
    const size_t index = a->requests_.size();
    // The overflow test must precede the product, which could otherwise wrap to a small number.
    const bool refused = a->failing_.count(index) != 0 || (a->failZero_ && nobj == 0) || r.overflows ||
                         nobj * size > maxBytes;
    if (!refused) {
        // A request for (0, 8) becomes calloc(1, 1).
        r.answer = std::calloc(nobj * size == 0 ? 1 : nobj, nobj * size == 0 ? 1 : size);
        if (r.answer) {
            a->live_[r.answer] = index;
            // calloc may reuse a freed address, which then counts as live again.
            a->released_.erase(r.answer);
        }
    }
    // Refused requests are recorded too, so they also use up an index.
    a->requests_.push_back(r);
    return r.answer;
}

void CountingAllocator::release(void* obj) {
    CountingAllocator* a = current();
    if (!a) return;
    std::lock_guard<std::mutex> guard(a->lock_);
    if (!obj) {
        ++a->nullReleases_;
        return;
    }
    auto it = a->live_.find(obj);
    // A faulty pointer is noted but never reaches std::free, so the test can go on to report it.
    if (it == a->live_.end()) {
        std::ostringstream s;
        s << (a->released_.count(obj) ? "double free of " : "free of a pointer never handed out: ") << obj;
        a->faults_.push_back(s.str());
        return;
    }
    a->live_.erase(it);
    a->released_.insert(obj);
    ++a->releases_;
    std::free(obj);
}

void CountingAllocator::failRequest(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    failing_.insert(index);
}

void CountingAllocator::failZeroObjectRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    failZero_ = true;
}

std::vector<AllocationRequest> CountingAllocator::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

size_t CountingAllocator::liveBlocks() const {
    std::lock_guard<std::mutex> guard(lock_);
    return live_.size();
}

size_t CountingAllocator::releases() const {
    std::lock_guard<std::mutex> guard(lock_);
    return releases_;
}

size_t CountingAllocator::nullReleases() const {
    std::lock_guard<std::mutex> guard(lock_);
    return nullReleases_;
}

std::vector<std::string> CountingAllocator::faults() const {
    std::lock_guard<std::mutex> guard(lock_);
    return faults_;
}

bool CountingAllocator::balanced() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Null releases do not upset the balance.
    return live_.empty() && faults_.empty();
}

std::string CountingAllocator::report() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::ostringstream s;
    for (auto& [block, index] : live_) {
        // The index stays valid because requests_ only grows.
        const AllocationRequest& r = requests_[index];
        s << "never given back: request " << index << " (" << r.nobj << ", " << r.size << ")\n";
    }
    for (const std::string& f : faults_) s << f << "\n";
    return s.str();
}
