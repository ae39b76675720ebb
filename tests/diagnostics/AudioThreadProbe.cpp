// Replaces the global operator new and wraps malloc, calloc, realloc and pthread_mutex_lock for
// this test program, so that a test can count what one thread allocates and locks.
#include "AudioThreadProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// Declarations of the C library's own allocator entry points, so that the wrappers below reach the
// real allocator directly; calling malloc from inside the replaced malloc would recurse.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
// One pointer per thread, so only the thread that constructed a probe counts; allocations and
// locks on any other thread find it null.
thread_local diagtest::AudioThreadProbe* armedProbe = nullptr;
thread_local bool insideHook = false; // the probe's own work is not counted

// Shared by both throwing forms of operator new: a zero-byte request gets 1 byte so each call
// returns its own non-null block, and failure throws as throwing new must.
void* allocate (size_t size)
{
    // Counted before the allocation, so a request that fails still adds one.
    diagtest::AudioThreadProbe::noteAllocation();

    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
}

namespace diagtest
{
// Arming replaces any probe already armed on this thread, and destroying either probe disarms the
// thread.
AudioThreadProbe::AudioThreadProbe() { armedProbe = this; }
AudioThreadProbe::~AudioThreadProbe() { armedProbe = nullptr; }

void AudioThreadProbe::noteAllocation() noexcept
{
    // The counters are atomics, so another thread may read allocations() or mutexLocks() while
    // this thread is still counting.
    if (armedProbe != nullptr && ! insideHook)
        armedProbe->allocationCount.fetch_add (1);
}

void AudioThreadProbe::noteMutexLock() noexcept
{
    if (armedProbe != nullptr && ! insideHook)
        armedProbe->mutexLockCount.fetch_add (1);
}
}

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
// The nothrow forms return null on failure instead of throwing.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    diagtest::AudioThreadProbe::noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
// Every operator new here takes its block from __libc_malloc, so each delete hands it to free;
// frees are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }

extern "C"
{
// operator new calls __libc_malloc rather than this wrapper, so one new counts once, not twice.
void* malloc (size_t size)
{
    diagtest::AudioThreadProbe::noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    diagtest::AudioThreadProbe::noteAllocation();
    return __libc_calloc (count, size);
}

// Counted on every call, including a shrink or a zero size.
void* realloc (void* p, size_t size)
{
    diagtest::AudioThreadProbe::noteAllocation();
    return __libc_realloc (p, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    // Looked up lazily on the first lock by any thread; insideHook is per thread, so only the
    // looking-up thread stops counting during the lookup.
    static Lock realLock = nullptr;

    if (realLock == nullptr)
    {
        insideHook = true;
        // RTLD_NEXT finds the next definition after this program's own, the C library's lock;
        // dlsym may allocate, and insideHook keeps that out of the count.
        realLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        insideHook = false;
    }

    diagtest::AudioThreadProbe::noteMutexLock();
    return realLock (mutex);
}
}
