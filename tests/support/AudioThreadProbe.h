#pragma once

#include <atomic>

namespace vtest
{
/** Counts heap calls (operator new and the malloc family), frees, locks (mutexes, read-write
    locks, spin locks, tried or not) and waits (condition variables, semaphores, sleeps, yields,
    joins) made by the calling thread while a probe lives on it. The hooks live in
    AudioThreadProbe.cpp, which the test CMake builds into every program that includes this header;
    sanitiser builds replace the allocator themselves, so there the hooks are left out and nothing
    is counted. */
class AudioThreadProbe
{
public:
    AudioThreadProbe();
    ~AudioThreadProbe();

    AudioThreadProbe (const AudioThreadProbe&) = delete;
    AudioThreadProbe& operator= (const AudioThreadProbe&) = delete;

    int allocations() const noexcept { return allocationCount.load(); }
    int frees() const noexcept { return freeCount.load(); }
    int mutexLocks() const noexcept { return mutexLockCount.load(); }
    int waits() const noexcept { return waitCount.load(); }

    static bool isAvailable() noexcept;

    static void noteAllocation() noexcept;
    static void noteFree() noexcept;
    static void noteMutexLock() noexcept;
    static void noteWait() noexcept;

private:
    std::atomic<int> allocationCount { 0 }, freeCount { 0 }, mutexLockCount { 0 }, waitCount { 0 };
};
} // namespace vtest
