#pragma once

#include <cstddef>

// Counts heap allocations (operator new in every form, and malloc/calloc/realloc where no sanitizer owns
// them) made by the calling thread between arm() and disarm(). Used to prove that audio-thread calls
// allocate nothing once an object is built.
namespace undula::testing {

class AllocationScope {
public:
    AllocationScope();  // arms counting for this thread
    ~AllocationScope(); // disarms
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations this thread made since the scope began.
    std::size_t count() const;

private:
    std::size_t start_;
};

// Whether malloc itself is counted in this build (false under sanitizers, whose runtime owns malloc).
bool countsMalloc();

} // namespace undula::testing
