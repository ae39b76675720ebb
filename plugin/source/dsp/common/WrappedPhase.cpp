#include "dsp/common/WrappedPhase.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
double advanceWrappedPhase (double phase, double step, double period, int numSteps) noexcept
{
    // Below this the unit in the last place could leave the normal numbers.
    constexpr double smallestJumped = 0x1p-900;

    while (numSteps > 0)
    {
        if (! (phase >= smallestJumped && phase < period && step > 0.0 && step < period))
        {
            phase = stepWrappedPhase (phase, step, period);
            --numSteps;
            continue;
        }

        // phase lies in [2^(e-1), 2^e), where every double is a multiple of unit; so does phase
        // plus any multiple of unit that stays below top.
        int e = 0;
        std::frexp (phase, &e);
        const double unit = std::ldexp (1.0, e - 53);
        const double top = std::min (std::ldexp (1.0, e), period);

        const double units = step / unit; // exact: a power of two apart
        const double whole = std::floor (units);
        const double part = units - whole;
        if (part == 0.5)
        {
            phase = stepWrappedPhase (phase, step, period);
            --numSteps;
            continue;
        }

        const double increment = (part > 0.5 ? whole + 1.0 : whole) * unit;
        if (increment == 0.0)
            return phase; // each step rounds back to the phase

        // Steps whose sums stay a unit below top, so that none reaches the next range or the period.
        const double room = top - unit - phase; // exact: both on the grid of unit
        auto steps = (int) std::min ((double) numSteps, std::max (0.0, std::floor (room / increment)));
        while (steps > 0 && phase + steps * increment > top - unit)
            --steps;

        if (steps == 0)
        {
            phase = stepWrappedPhase (phase, step, period);
            --numSteps;
            continue;
        }

        phase += steps * increment; // exact: a multiple of unit below top
        numSteps -= steps;
    }
    return phase;
}
} // namespace twdsp
