#include "EngineGate.h"

#include <chrono>
#include <thread>

namespace vellaris
{
bool EngineGate::tryEnter() noexcept
{
    auto current = state.load (std::memory_order_relaxed);

    do
    {
        if ((current & shutBit) != 0)
            return false;
    } while (! state.compare_exchange_weak (current, current + 1, std::memory_order_acquire, std::memory_order_relaxed));

    return true;
}

void EngineGate::leave() noexcept
{
    state.fetch_sub (1, std::memory_order_release);
}

void EngineGate::shut() noexcept
{
    state.fetch_or (shutBit, std::memory_order_acq_rel);

    // A block takes milliseconds at most (an offline one may render a reverse response first);
    // the rebuild waits for it rather than freeing what it uses.
    for (int spins = 0; (state.load (std::memory_order_acquire) & ~shutBit) != 0; ++spins)
    {
        if (spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

void EngineGate::open() noexcept
{
    state.fetch_and (~shutBit, std::memory_order_release);
}
} // namespace vellaris
