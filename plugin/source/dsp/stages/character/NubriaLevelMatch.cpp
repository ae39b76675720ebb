/*
 * Matches the tape stage's output level to its input level. measureInput follows the input and
 * records its level at each 32-sample boundary, without moving the boundary counter. matchOutput
 * then walks the same boundaries on the output, applying the ramped correction. At each boundary
 * it aims the correction at the ratio of the recorded input level to the output level, so
 * measureInput must come first on each block. idle moves the followers, the ramp and the boundary
 * counter on silence.
 */
#include "dsp/stages/character/NubriaLevelMatch.h"

#include "dsp/common/Lanes.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
void NubriaLevelMatch::prepare (double rate, int maxBlockSize)
{
    // One-pole factors for a 2 ms attack and a 200 ms release.
    attack = std::exp (-1.0 / (0.002 * rate));
    release = std::exp (-1.0 / (0.2 * rate));
    // Each new aim is reached over a linear ramp of 100 ms.
    correction.reset ((int) std::floor (0.1 * rate));
    // One slot for each boundary a block can cross, plus one: a block size of 512 gives 17 slots.
    inLevelsToAimAt.assign ((size_t) (std::max (1, maxBlockSize) / retargetPeriod + 1), 0.0);
    reset();
}

void NubriaLevelMatch::reset() noexcept
{
    clearFollowers();
    correction.setCurrentAndTargetValue (1.0f);
    sinceRetarget = 0;
}

void NubriaLevelMatch::clearFollowers() noexcept
{
    inLevel = outLevel = 0.0;
}

void NubriaLevelMatch::follow (double& level, const double* left, const double* right, int numSamples,
                               double attackCoeff, double releaseCoeff) noexcept
{
    using namespace lanes;

    // The rising and the falling step side by side, worked out before the comparison picks one
    // without a branch: the level's chain from sample to sample is then a multiply and an add.
    const Double2 coeff { attackCoeff, releaseCoeff };
    const auto keep = 1.0 - coeff;
    auto l = splat (level);
    for (int i = 0; i < numSamples; ++i)
    {
        // Peak of the two channels, copied into both lanes.
        const auto p = splat (std::max (std::abs (left[i]), std::abs (right[i])));
        const auto steps = keep * p + coeff * l;
        // Lane 0 holds the attack step and lane 1 the release step; the comparison broadcasts
        // whichever one applies.
        l = select (p > l, __builtin_shufflevector (steps, steps, 0, 0), __builtin_shufflevector (steps, steps, 1, 1));
    }
    level = l[0];
}

void NubriaLevelMatch::measureInput (const double* left, const double* right, int numSamples) noexcept
{
    size_t aim = 0;
    // A local counter starts from sinceRetarget, so matchOutput finds the boundaries at the same
    // samples.
    for (int i = 0, since = sinceRetarget; i < numSamples;)
    {
        const int run = std::min (numSamples - i, retargetPeriod - since);
        follow (inLevel, left + i, right + i, run, attack, release);
        i += run;
        since += run;

        if (since == retargetPeriod)
        {
            // The index is capped at the last slot, so a block longer than prepared keeps
            // overwriting that slot instead of writing past the end.
            inLevelsToAimAt[std::min (aim++, inLevelsToAimAt.size() - 1)] = inLevel;
            since = 0;
        }
    }
}

void NubriaLevelMatch::matchOutput (double* left, double* right, int numSamples) noexcept
{
    size_t aim = 0;
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, retargetPeriod - sinceRetarget);
        // The output is followed before the correction is applied, so the ratio measures the whole
        // correction needed and not just the remaining error.
        follow (outLevel, left + i, right + i, run, attack, release);

        for (int end = i + run; i < end; ++i)
        {
            const auto g = (double) correction.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }

        sinceRetarget += run;
        if (sinceRetarget == retargetPeriod)
        {
            retarget (inLevelsToAimAt[std::min (aim++, inLevelsToAimAt.size() - 1)]);
            sinceRetarget = 0;
        }
    }
}

void NubriaLevelMatch::retarget (double inputLevel) noexcept
{
    // For example, an input level of 0.5 and an output level of 0.25 aim at 2. Levels below 1e-5
    // aim at unity, and the ratio is held within 1/8..8.
    const auto ratio = inputLevel > 1e-5 && outLevel > 1e-5 ? std::clamp (inputLevel / outLevel, 0.125, 8.0) : 1.0;
    correction.setTargetValue ((float) ratio);
}

void NubriaLevelMatch::idle (int numSamples) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        const int run = std::min (numSamples - i, retargetPeriod - sinceRetarget);

        // A follower falling on silence only ever takes its release step; once both have fallen
        // to zero they stay there.
        if (inLevel != 0.0 || outLevel != 0.0)
        {
            for (int k = 0; k < run; ++k)
            {
                inLevel *= release;
                outLevel *= release;
            }
        }

        // The ramp is stepped only while it is still moving.
        for (int k = 0; k < run && correction.isSmoothing(); ++k)
            correction.getNextValue();

        i += run;
        sinceRetarget += run;
        if (sinceRetarget == retargetPeriod)
        {
            // The input follower's level here is what measureInput would have recorded at this
            // boundary.
            retarget (inLevel);
            sinceRetarget = 0;
        }
    }
}
} // namespace twdsp
