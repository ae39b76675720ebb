#pragma once

#include "dsp/core/MirroredRingPair.h"
#include "dsp/core/PolyphaseFilter.h"

#include <cstdint>
#include <vector>

namespace twdsp
{
/** Rational polyphase conversion from a host rate above 48 kHz down to the core's 48 kHz and back.
    Inactive (and free) at 48 kHz and below. */
class CoreResampler
{
public:
    static constexpr int64_t coreRate = 48000;

    void prepare (double hostRate, int maxBlockSize);
    void reset() noexcept;
    /** n host samples in, n host samples out, delayed by outputDelay. In between, runCore (count,
        inLeft, inRight, outLeft, outRight) processes each block at the core rate. */
    template <typename RunCore>
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, RunCore&& runCore) noexcept
    {
        const int produced = toCoreRate (inLeft, inRight, n);
        if (produced > 0)
        {
            runCore (produced, coreInLeft.data(), coreInRight.data(), coreOutLeft.data(), coreOutRight.data());
            storeCoreOutput (produced);
        }
        toHostRate (outLeft, outRight, n);
    }

    /** Moves the conversion on by n host samples of silence without filtering, as process would
        on histories of zeros, and returns how many core samples they give. */
    int skipSilence (int n) noexcept;
    /** Zeros the histories and keeps every position. */
    void clearHistories() noexcept;

    bool active = false;
    int64_t hostStep = 1; // M
    int64_t coreStep = 1; // L
    int32_t blockSize = 1;
    int32_t maxCoreSamples = 0;
    int32_t outputDelay = 0;
    PolyphaseFilter downFilter, upFilter;

private:
    int toCoreRate (const float* inLeft, const float* inRight, int n) noexcept;
    void storeCoreOutput (int count) noexcept;
    void toHostRate (float* outLeft, float* outRight, int n) noexcept;

    MirroredRingPair inputHistory, outputHistory;
    std::vector<float> coreInLeft, coreInRight, coreOutLeft, coreOutRight;
    int64_t inputCount = 0;
    int64_t downPosition = 0, downFraction = 0;
    int64_t coreCount = 0;
    int64_t upPosition = 0, upFraction = 0;
};
} // namespace twdsp
