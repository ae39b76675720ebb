#pragma once

#include "dsp/common/BranchFreeSelect.h"

#include <cmath>

namespace twdsp
{
/** A peak follower that pulls its gain toward ceiling / envelope whenever the envelope rises
    above the ceiling: the output limiter and the shimmer feedback limiter. */
class EnvelopeLimiter
{
public:
    void prepare (double sampleRate, double attackSeconds, double releaseSeconds,
                  double gainFallSeconds, double gainRiseSeconds, double ceilingLevel) noexcept
    {
        attack = coefficient (sampleRate, attackSeconds);
        release = coefficient (sampleRate, releaseSeconds);
        gainFall = coefficient (sampleRate, gainFallSeconds);
        gainRise = coefficient (sampleRate, gainRiseSeconds);
        ceiling = ceilingLevel;
        reset();
    }

    void reset() noexcept
    {
        envelope = 0.0;
        gain = 1.0;
    }

    /** Feeds one sample's peak and returns the gain for that sample. The coefficients are picked
        without a branch: a rising or falling peak is as likely as not, and a mispredicted jump
        would cost more than the follower's whole step. */
    double next (double peak) noexcept
    {
        const double c = pick (peak > envelope, attack, release);
        envelope = c * envelope + (1.0 - c) * peak;
        const double target = envelope > ceiling ? ceiling / envelope : 1.0;
        const double d = pick (gain > target, gainFall, gainRise);
        gain = d * gain + (1.0 - d) * target;
        return gain;
    }

    /** True when a silent input leaves it exactly as it is: no envelope, the gain settled. */
    bool restsOnSilence() const noexcept
    {
        return envelope == 0.0 && gain <= 1.0 && gainRise * gain + (1.0 - gainRise) * 1.0 == gain;
    }

private:
    static double coefficient (double rate, double seconds) { return std::exp (-1.0 / (rate * seconds)); }
    static double pick (bool first, double a, double b) noexcept { return branchFreeSelect (first, a, b); }

    double attack = 0.0, release = 0.0, gainFall = 0.0, gainRise = 0.0;
    double ceiling = 1.0;
    double envelope = 0.0, gain = 1.0;
};
} // namespace twdsp
