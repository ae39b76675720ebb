#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace twdsp
{
/** Keeps the tape stage's output at its input's level: two peak followers around the stage and a
    slowly ramped correction gain. */
class NubriaLevelMatch
{
public:
    void prepare (double sampleRate) noexcept;

    /** Followers to zero, correction back to unity. */
    void reset() noexcept;

    /** Followers to zero only, as when the stage becomes audible again. */
    void clearFollowers() noexcept;

    void measureInput (const double* left, const double* right, int numSamples) noexcept;

    /** Follows the stage's output, then applies the correction to it. */
    void matchOutput (double* left, double* right, int numSamples) noexcept;

    /** Both followers and the correction as they move over a silent stage, without the signal. */
    void idle (int numSamples) noexcept;

private:
    void retarget() noexcept;
    static void follow (double& level, const double* left, const double* right, int numSamples, double attack,
                        double release) noexcept;

    double inLevel = 0.0, outLevel = 0.0;
    double attack = 0.0, release = 0.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> correction { 1.0f };
};
} // namespace twdsp
