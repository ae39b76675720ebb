// Replaces the global operator new and wraps the malloc family, free, the pthread locks and the
// waiting calls of the C library for the test program it is built into, so that a test can count
// what one thread allocates, locks and waits on.
#include "support/AudioThreadProbe.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 // Under ThreadSanitizer or AddressSanitizer no wrappers are built, and isAvailable reports false
 // so that tests can skip their counts.
 #define VTEST_PROBE_HOOKS 0
#else
 #define VTEST_PROBE_HOOKS 1
#endif

namespace
{
// Each thread has its own slot, so only the thread holding a probe is counted. A second probe on
// the same thread takes over, and destroying either one clears the slot.
thread_local vtest::AudioThreadProbe* armedProbe = nullptr;
// This is set while next runs dlsym, which may itself allocate or lock.
thread_local bool insideHook = false; // the probe's own work is not counted
} // namespace

namespace vtest
{
AudioThreadProbe::AudioThreadProbe() { armedProbe = this; }
AudioThreadProbe::~AudioThreadProbe() { armedProbe = nullptr; }

bool AudioThreadProbe::isAvailable() noexcept { return VTEST_PROBE_HOOKS != 0; }

void AudioThreadProbe::noteAllocation() noexcept
{
    // The check runs on every allocation in the process and is cheap when no probe is armed. The
    // fetch_add is atomic, so the getters can be read from another thread.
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

void AudioThreadProbe::noteWait() noexcept
{
    if (armedProbe != nullptr && ! insideHook)
        armedProbe->waitCount.fetch_add (1);
}
} // namespace vtest

#if VTEST_PROBE_HOOKS
// The executable's definitions take the place of the C library's for every module of the
// process; the C library's own entry points do the work.
extern "C"
{
// These are the C library's internal allocator entry points. The wrappers below call them directly
// because calling malloc or free from inside would re-enter the wrappers.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
/** The C library's own entry point behind a wrapper, looked up into the wrapper's own slot the
    first time (a plain pointer: a guarded static could itself lock). */
template <typename Function>
Function next (Function& slot, const char* name)
{
    // The slot is filled on the first call only. RTLD_NEXT finds the next definition after this
    // executable, which is the C library's.
    if (slot == nullptr)
    {
        insideHook = true;
        slot = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        insideHook = false;
    }
    return slot;
}

void* allocate (size_t size)
{
    // The allocation is counted before the call, so a failed allocation is still counted.
    vtest::AudioThreadProbe::noteAllocation();

    // A zero-size request becomes one byte so that operator new returns a distinct non-null
    // pointer, and failure throws as operator new must.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow form counts the allocation itself and returns null on failure instead of
    // throwing.
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
// Each delete goes through the free wrapper below, so deleting a non-null pointer counts as one
// free.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }

extern "C"
{
void* malloc (size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    // Unlike operator new, a size of zero is passed through unchanged.
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Any realloc counts as one allocation, whether it grows, shrinks or gets a null p.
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
    // aligned_alloc is served by the same memalign entry point.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    vtest::AudioThreadProbe::noteAllocation();
    // Any failure is reported as ENOMEM, and *result is left untouched.
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void free (void* p)
{
    // free(nullptr) is not counted but is still passed on.
    if (p != nullptr)
        vtest::AudioThreadProbe::noteFree();
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    vtest::AudioThreadProbe::noteMutexLock();
    // The slot is a plain function pointer with a constant initializer, so it needs no guarded
    // static initialization, which could itself lock. A trylock counts as a lock whether it
    // succeeds or not.
    static int (*slot) (pthread_mutex_t*) = nullptr;
    return next (slot, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    vtest::AudioThreadProbe::noteMutexLock();
    static int (*slot) (pthread_mutex_t*) = nullptr;
    return next (slot, "pthread_mutex_trylock") (mutex);
}

int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until)
{
    vtest::AudioThreadProbe::noteMutexLock();
    static int (*slot) (pthread_mutex_t*, const struct timespec*) = nullptr;
    return next (slot, "pthread_mutex_timedlock") (mutex, until);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    vtest::AudioThreadProbe::noteMutexLock();
    static int (*slot) (pthread_rwlock_t*) = nullptr;
    return next (slot, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    vtest::AudioThreadProbe::noteMutexLock();
    static int (*slot) (pthread_rwlock_t*) = nullptr;
    return next (slot, "pthread_rwlock_wrlock") (lock);
}

int pthread_spin_lock (pthread_spinlock_t* lock)
{
    vtest::AudioThreadProbe::noteMutexLock();
    static int (*slot) (pthread_spinlock_t*) = nullptr;
    return next (slot, "pthread_spin_lock") (lock);
}

int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    // Condition waits count as waits, not as locks.
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (pthread_cond_t*, pthread_mutex_t*) = nullptr;
    return next (slot, "pthread_cond_wait") (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*) = nullptr;
    return next (slot, "pthread_cond_timedwait") (condition, mutex, until);
}

int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*) = nullptr;
    return next (slot, "pthread_cond_clockwait") (condition, mutex, clock, until);
}

int pthread_join (pthread_t thread, void** result)
{
    // Joining another thread counts as a wait because it blocks until that thread ends.
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (pthread_t, void**) = nullptr;
    return next (slot, "pthread_join") (thread, result);
}

int sem_wait (sem_t* semaphore)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (sem_t*) = nullptr;
    return next (slot, "sem_wait") (semaphore);
}

int sem_timedwait (sem_t* semaphore, const struct timespec* until)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (sem_t*, const struct timespec*) = nullptr;
    return next (slot, "sem_timedwait") (semaphore, until);
}

int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (const struct timespec*, struct timespec*) = nullptr;
    return next (slot, "nanosleep") (duration, remaining);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (clockid_t, int, const struct timespec*, struct timespec*) = nullptr;
    return next (slot, "clock_nanosleep") (clock, flags, duration, remaining);
}

int usleep (useconds_t microseconds)
{
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) (useconds_t) = nullptr;
    return next (slot, "usleep") (microseconds);
}

int sched_yield()
{
    // Yielding the processor counts as a wait as well.
    vtest::AudioThreadProbe::noteWait();
    static int (*slot) () = nullptr;
    return next (slot, "sched_yield") ();
}
}
#endif
