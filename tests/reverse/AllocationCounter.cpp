/*
 * Replaces the malloc family so that each call is counted on the calling thread while that
 * thread's flag is set, then hands the call to the C library's own entry point.
 * ScopedAllocationCounter zeroes the thread's counts and raises the flag when built and lowers it
 * when destroyed, so allocations() and frees() report only calls made in its lifetime. In
 * sanitiser builds the replacements are left out, the counts stay zero and isAvailable reports
 * false.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 // Sanitiser runtimes supply their own malloc family, so these definitions would clash with
 // theirs.
 #define VTEST_COUNT_ALLOCATIONS 0
#else
 #define VTEST_COUNT_ALLOCATIONS 1
#endif

namespace
{
    // Thread-local, so calls made by other threads never reach this thread's counts; off until a
    // counter is built.
    thread_local bool counting = false;
    thread_local int allocationCount = 0;
    thread_local int freeCount = 0;
}

#if VTEST_COUNT_ALLOCATIONS
// The executable's definitions take the place of the C library's for every module of the
// process; the C library's own entry points do the work.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        // Each call counts once whatever its size; realloc counts as one allocation and no free.
        if (counting) ++allocationCount;
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        if (counting) ++allocationCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        if (counting) ++allocationCount;
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        if (counting) ++allocationCount;
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        if (counting) ++allocationCount;
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (counting) ++allocationCount;
        void* p = __libc_memalign (alignment, size);
        // On failure ENOMEM is returned and result is left untouched; the call has already been
        // counted.
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free (void* p)
    {
        // Freeing a null pointer frees nothing and is not counted.
        if (p != nullptr && counting) ++freeCount;
        __libc_free (p);
    }
}
#endif

namespace vtest
{

// The counts are zeroed before the flag is raised; a second counter on the same thread zeroes them
// again, and its destructor ends counting for both.
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocationCount = 0;
    freeCount = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

int ScopedAllocationCounter::allocations() const { return allocationCount; }
int ScopedAllocationCounter::frees() const { return freeCount; }

bool ScopedAllocationCounter::isAvailable() { return VTEST_COUNT_ALLOCATIONS != 0; }

} // namespace vtest
