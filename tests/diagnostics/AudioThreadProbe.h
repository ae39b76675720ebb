#pragma once

#include <atomic>

namespace diagtest
{
/** Counts heap allocations (operator new and the malloc family) and mutex locks made by the
    calling thread while a probe is armed on it. The counting hooks live in AudioThreadProbe.cpp. */
class AudioThreadProbe
{
public:
    AudioThreadProbe();
    ~AudioThreadProbe();

    int allocations() const noexcept { return allocationCount.load(); }
    int mutexLocks() const noexcept { return mutexLockCount.load(); }

    static void noteAllocation() noexcept;
    static void noteMutexLock() noexcept;

private:
    std::atomic<int> allocationCount { 0 }, mutexLockCount { 0 };
};
}
