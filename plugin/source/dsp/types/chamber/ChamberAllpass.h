#pragma once

#include <vector>

namespace twdsp
{
/** A float Schroeder allpass on a power-of-two ring that may be longer than its delay. */
struct ChamberAllpass
{
    std::vector<float> ring { 0.0f };
    int delay = 1, mask = 0, pos = 0;

    void resize (int newDelay);
    void clear() noexcept;

    float step (float x, float g) noexcept
    {
        const auto h = ring[(std::size_t) ((pos - delay) & mask)];
        const auto v = x + g * h;
        ring[(std::size_t) pos] = v;
        pos = (pos + 1) & mask;
        return h - g * v;
    }

    /** step over a block in place: four samples to a register where the delay is at least four,
        the same sums as step. */
    void run (float* x, int n, float g) noexcept;
    /** The reference run must match bit for bit. */
    void runScalar (float* x, int n, float g) noexcept;
};
} // namespace twdsp
