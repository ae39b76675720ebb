#include "dsp/stages/character/NubriaLevelMatch.h"

#include "dsp/stages/character/TwoLanes.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
void NubriaLevelMatch::prepare (double rate) noexcept
{
    attack = std::exp (-1.0 / (0.002 * rate));
    release = std::exp (-1.0 / (0.2 * rate));
    correction.reset ((int) std::floor (0.1 * rate));
    reset();
}

void NubriaLevelMatch::reset() noexcept
{
    clearFollowers();
    correction.setCurrentAndTargetValue (1.0f);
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
        const auto p = splat (std::max (std::abs (left[i]), std::abs (right[i])));
        const auto steps = keep * p + coeff * l;
        l = select (p > l, __builtin_shufflevector (steps, steps, 0, 0), __builtin_shufflevector (steps, steps, 1, 1));
    }
    level = l[0];
}

void NubriaLevelMatch::measureInput (const double* left, const double* right, int numSamples) noexcept
{
    follow (inLevel, left, right, numSamples, attack, release);
}

void NubriaLevelMatch::matchOutput (double* left, double* right, int numSamples) noexcept
{
    follow (outLevel, left, right, numSamples, attack, release);
    retarget();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = (double) correction.getNextValue();
        left[i] *= g;
        right[i] *= g;
    }
}
void NubriaLevelMatch::retarget() noexcept
{
    const auto ratio = inLevel > 1e-5 && outLevel > 1e-5 ? std::clamp (inLevel / outLevel, 0.125, 8.0) : 1.0;
    correction.setTargetValue ((float) ratio);
}

void NubriaLevelMatch::idle (int numSamples) noexcept
{
    // A follower falling on silence only ever takes its release step; once both have fallen to
    // zero they stay there.
    if (inLevel != 0.0 || outLevel != 0.0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            inLevel *= release;
            outLevel *= release;
        }
    }
    retarget();
    for (int i = 0; i < numSamples && correction.isSmoothing(); ++i)
        correction.getNextValue();
}
} // namespace twdsp
