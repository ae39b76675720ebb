#pragma once

#include "dsp/stages/character/TapeChannel.h"
#include "dsp/stages/character/TapeDegrader.h"

#include <cstdint>
#include <vector>

namespace twdsp
{
/** The tape-machine character stage of one speaker pair: two tape channels and two degraders
    driven by one amount knob, then a DC blocker and a tone section, faded in over the first
    percent of the knob. */
class NubriaStage
{
public:
    static constexpr double audibleThreshold = 1e-4;

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;

    /** Decorrelates the noise of the pair's channels; pair 0 (seed 0) keeps the shared sequence. */
    void setPairSeed (std::uint32_t seed) noexcept;

    void setControls (double amountStart, double amountEnd, double hissStart, double hissEnd, double satStart,
                      double satEnd) noexcept;

    void process (double* left, double* right, int numSamples) noexcept;

    /** What process does to the memories on a silent input whose filters have died away, without
        the output: noise, bias wander and wear move on exactly; the filter memories go to zero.
        Given the wow's wanders, may move them on numSamples steps alongside its own; returns
        whether it did. */
    bool idle (int numSamples, WowDelay::Wanders* alongside = nullptr) noexcept;

private:
    bool isAudible() const noexcept { return amountStart >= audibleThreshold || amountEnd >= audibleThreshold; }
    /** Hands the knobs' values at a run's start within an n-sample block to the channels and degraders. */
    void setRunControls (int start, int n) noexcept;
    void reseed() noexcept;
    /** The DC blocker, then (withTone) the tone section, on both channels. */
    template <bool withTone>
    void applyDcBlockerAndTone (double* left, double* right, int numSamples, double cLp, double cHp, double cLift,
                                double lift) noexcept;

    std::uint32_t pairSeed = 0;
    double sampleRate = 48000.0;
    int maxBlock = 1;
    double amountStart = 0.0, amountEnd = 0.0;
    double hissStart = 0.0, hissEnd = 0.0;
    double satStart = 0.0, satEnd = 0.0;

    TapeChannel channel[2];
    TapeDegrader degrader[2];
    std::vector<double> dryLeft, dryRight;

    struct ToneState
    {
        double lp1 = 0.0, lp2 = 0.0, lp3 = 0.0, hp = 0.0, lift = 0.0;
    };
    ToneState tone[2];

    double dcCoeff = 0.0;
    struct DcState
    {
        double prevIn = 0.0, prevOut = 0.0;
    };
    DcState dc[2];
};
} // namespace twdsp
