/*
 * Replaces the global operator new and delete, and with UNDULA_COUNT_MALLOC also malloc, calloc
 * and realloc, to count a thread's allocations while an AllocationScope lives on it. Counted paths
 * go through note(), which raises a per-thread total that is never reset; a scope keeps the total
 * it started from and reports the difference.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

// A depth, not a flag: when an inner scope ends, an outer one keeps counting. A scope must end on
// the thread that began it.
thread_local int tArmed = 0;
thread_local std::size_t tCount = 0;

// With malloc replaced this runs inside it, so allocating here would recurse.
inline void note() noexcept {
    if (tArmed > 0) ++tCount;
}

#if defined(UNDULA_COUNT_MALLOC)
constexpr bool kMallocCounted = true; // operator new's own malloc call is the one counted
#else
constexpr bool kMallocCounted = false;
#endif

void* allocate(std::size_t size) {
    if (!kMallocCounted) note();
    // malloc(0) may return null, which would read as out of memory, so zero asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    note(); // aligned_alloc is not among the replaced functions
    std::size_t a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment: 100 bytes at 64 become 128. Zero stays zero and
    // takes one full unit below.
    std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}

} // namespace

namespace undula::testing {

AllocationScope::AllocationScope() : start_(tCount) { ++tArmed; }
AllocationScope::~AllocationScope() { --tArmed; }
std::size_t AllocationScope::count() const { return tCount - start_; }

bool countsMalloc() {
#if defined(UNDULA_COUNT_MALLOC)
    return true;
#else
    return false;
#endif
}

} // namespace undula::testing

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving a noexcept function would end the program, so failure becomes null.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// free takes memory from both malloc and aligned_alloc, so every form can ignore size and
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#if defined(UNDULA_COUNT_MALLOC)
// glibc's own entry points, so the replacements below can forward without recursion.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

extern "C" void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    note();
    return __libc_calloc(n, size);
}
// Counts each call, even if the block stays in place.
extern "C" void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
#endif
