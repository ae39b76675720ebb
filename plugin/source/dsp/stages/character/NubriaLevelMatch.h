#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace twdsp
{
/** Keeps the tape stage's output at its input's level: two peak followers around the stage and a
    slowly ramped correction gain. The correction takes a new aim every retargetPeriod samples,
    counted from reset, whatever blocks the samples come in. Allocates only in prepare. */
class NubriaLevelMatch
{
public:
    /** maxBlockSize: the longest block measureInput and matchOutput will be given. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Followers to zero, correction back to unity. */
    void reset() noexcept;

    /** Followers to zero only, as when the stage becomes audible again. */
    void clearFollowers() noexcept;

    /** Follows the stage's input; matchOutput on the same samples must follow. */
    void measureInput (const double* left, const double* right, int numSamples) noexcept;

    /** Follows the stage's output, then applies the correction to it. */
    void matchOutput (double* left, double* right, int numSamples) noexcept;

    /** Both followers and the correction as they move over a silent stage, without the signal. */
    void idle (int numSamples) noexcept;

    static constexpr int retargetPeriod = 32;

private:
    void retarget (double inputLevel) noexcept;
    static void follow (double& level, const double* left, const double* right, int numSamples, double attack,
                        double release) noexcept;

    double inLevel = 0.0, outLevel = 0.0;
    double attack = 0.0, release = 0.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> correction { 1.0f };

    int sinceRetarget = 0; // samples since the last aim, 0 .. retargetPeriod - 1
    std::vector<double> inLevelsToAimAt; // the input level at each aim of the block being measured
};
} // namespace twdsp
