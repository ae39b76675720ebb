// Replaces the global operator new and wraps the malloc family, free and pthread_mutex_lock for
// the test program it is built into, so that a test can count what one thread allocates and locks.
#include "support/AudioThreadProbe.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define VTEST_PROBE_HOOKS 0
#else
 #define VTEST_PROBE_HOOKS 1
#endif

namespace
{
thread_local vtest::AudioThreadProbe* armedProbe = nullptr;
thread_local bool insideHook = false; // the probe's own work is not counted
} // namespace

namespace vtest
{
AudioThreadProbe::AudioThreadProbe() { armedProbe = this; }
AudioThreadProbe::~AudioThreadProbe() { armedProbe = nullptr; }

bool AudioThreadProbe::isAvailable() noexcept { return VTEST_PROBE_HOOKS != 0; }

void AudioThreadProbe::noteAllocation() noexcept
{
    if (armedProbe != nullptr && ! insideHook)
        armedProbe->allocationCount.fetch_add (1);
}

void AudioThreadProbe::noteFree() noexcept
{
    if (armedProbe != nullptr && ! insideHook)
        armedProbe->freeCount.fetch_add (1);
}

void AudioThreadProbe::noteMutexLock() noexcept
{
    if (armedProbe != nullptr && ! insideHook)
        armedProbe->mutexLockCount.fetch_add (1);
}
} // namespace vtest

#if VTEST_PROBE_HOOKS
// The executable's definitions take the place of the C library's for every module of the
// process; the C library's own entry points do the work.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
void* allocate (size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();

    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }

extern "C"
{
void* malloc (size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p)
{
    if (p != nullptr)
        vtest::AudioThreadProbe::noteFree();
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static Lock realLock = nullptr;

    if (realLock == nullptr)
    {
        insideHook = true;
        realLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        insideHook = false;
    }

    vtest::AudioThreadProbe::noteMutexLock();
    return realLock (mutex);
}
}
#endif
