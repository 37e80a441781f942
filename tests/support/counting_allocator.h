#ifndef BVFMU_TESTS_COUNTING_ALLOCATOR_H
#define BVFMU_TESTS_COUNTING_ALLOCATOR_H

// The host's allocateMemory and freeMemory for tests: every request is
// recorded, chosen requests are answered with NULL, memory is zeroed as
// calloc zeroes it, and what is never given back, given back twice or never
// handed out is reported. The allocator that exists last is the one in use;
// allocate() and release() go into fmi2CallbackFunctions.
//
// A request for 0 objects gets a distinct non-NULL block (as glibc's calloc
// does) unless failZeroObjectRequests() says otherwise. A request whose
// byte count overflows size_t or exceeds maxBytes is answered with NULL,
// like calloc answers a request it cannot meet.

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct AllocationRequest {
    size_t nobj = 0;
    size_t size = 0;
    bool overflows = false; // nobj * size does not fit in size_t
    void* answer = nullptr;
};

class CountingAllocator {
public:
    static constexpr size_t maxBytes = size_t(64) << 20;

    CountingAllocator();
    ~CountingAllocator();
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    static void* allocate(size_t nobj, size_t size);
    static void release(void* obj);

    // The request with this index (0 for the first one) is answered NULL.
    void failRequest(size_t index);
    void failZeroObjectRequests();

    std::vector<AllocationRequest> requests() const;
    size_t liveBlocks() const;  // handed out and not given back
    size_t releases() const;    // freeMemory calls with a pointer it handed out
    size_t nullReleases() const; // freeMemory(NULL) calls
    // Double frees and frees of pointers it never handed out.
    std::vector<std::string> faults() const;
    // No live block and no fault.
    bool balanced() const;
    // A readable account of live blocks and faults, for failure messages.
    std::string report() const;

private:
    mutable std::mutex lock_;
    std::vector<AllocationRequest> requests_;
    std::set<size_t> failing_;
    bool failZero_ = false;
    std::map<void*, size_t> live_; // block -> index of its request
    std::set<void*> released_;
    std::vector<std::string> faults_;
    size_t releases_ = 0;
    size_t nullReleases_ = 0;
    CountingAllocator* previous_;
};

#endif
