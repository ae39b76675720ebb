/*
 * Converts between the host rate and the core's 48 kHz with two polyphase filters and fixed-point
 * read positions. prepare reduces the rate ratio to hostStep over coreStep, designs both filters
 * and sizes the histories. toCoreRate filters host input into core blocks, and storeCoreOutput
 * appends the core's output to outputHistory. toHostRate then reads that output back at the host
 * rate, outputDelay samples late. Positions are absolute sample counts that index the histories
 * directly.
 */
#include "dsp/core/CoreResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace twdsp
{
void CoreResampler::prepare (double hostRate, int maxBlockSize)
{
    const auto rounded = (int64_t) std::lround (hostRate);
    active = rounded > coreRate;
    if (! active)
    {
        inputHistory.release();
        outputHistory.release();
        coreInLeft = coreInRight = coreOutLeft = coreOutRight = {};
        hostStep = coreStep = 1;
        downFilter.setPassThrough();
        upFilter.setPassThrough();
        outputDelay = 0;
        return;
    }

    // Example: 96000 Hz gives gcd 48000, hostStep 2 and coreStep 1; 88200 Hz gives gcd 600,
    // hostStep 147 and coreStep 80.
    const auto g = std::gcd (rounded, coreRate);
    hostStep = rounded / g;
    coreStep = coreRate / g;
    blockSize = std::max (maxBlockSize, 1);
    // Example: at 96 kHz with 512-sample blocks, this gives 1 * 512 / 2 + 2 = 258.
    maxCoreSamples = (int32_t) (coreStep * blockSize / hostStep + 2);

    downFilter.design ((double) rounded, coreStep);
    upFilter.design ((double) coreRate, hostStep);
    // The up filter's half length scaled by hostStep / coreStep, plus the down filter's, rounded
    // up, plus one. Example: half lengths 8 and 8 at 96 kHz give 8 * 2 + 8 = 24, so 25.
    outputDelay = (int32_t) std::ceil ((double) upFilter.halfLength * (double) hostStep / (double) coreStep
                                       + (double) downFilter.halfLength) + 1;

    inputHistory.allocate (blockSize + downFilter.stride + 64);
    const auto delayInCoreSamples = (int64_t) std::ceil ((double) outputDelay * (double) coreStep / (double) hostStep);
    outputHistory.allocate (maxCoreSamples + delayInCoreSamples + upFilter.stride + 64);
    for (auto* block : { &coreInLeft, &coreInRight, &coreOutLeft, &coreOutRight })
        block->assign ((size_t) maxCoreSamples, 0.0f);
    reset();
}

void CoreResampler::reset() noexcept
{
    if (! active)
        return;
    inputHistory.clear();
    outputHistory.clear();
    inputCount = downPosition = downFraction = coreCount = 0;
    const int64_t lag = -(int64_t) outputDelay * coreStep;
    // Floor division of the negative lag keeps upFraction in 0..hostStep - 1. Example: outputDelay
    // 25 at 96 kHz gives lag -25, upPosition -13 and upFraction 1, a read point 12.5 core samples,
    // or 25 host samples, behind.
    upPosition = lag >= 0 ? lag / hostStep : -((-lag + hostStep - 1) / hostStep);
    upFraction = lag - hostStep * upPosition;
}

void CoreResampler::clearHistories() noexcept
{
    if (! active)
        return;
    inputHistory.clear();
    outputHistory.clear();
}

int CoreResampler::skipSilence (int n) noexcept
{
    inputCount += n;
    int i = 0;
    // Advances exactly as toCoreRate does but neither writes the input nor filters, counting the
    // core samples that the skipped input would have produced.
    while (i < maxCoreSamples && inputCount - 1 >= downPosition + downFilter.halfLength)
    {
        downFraction += hostStep;
        downPosition += downFraction / coreStep;
        downFraction %= coreStep;
        ++i;
    }
    coreCount += i;

    const auto moved = upFraction + (int64_t) n * coreStep;
    upPosition += moved / hostStep;
    upFraction = moved % hostStep;
    return i;
}

int CoreResampler::toCoreRate (const float* inLeft, const float* inRight, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        inputHistory.write (inputCount + k, inLeft[k], inRight[k]);
    inputCount += n;

    const int64_t windowOffset = downFilter.pad + downFilter.halfLength - 1;
    int i = 0;
    // A core sample is made only once the newest host sample its window needs, at downPosition +
    // halfLength, has arrived. A call never makes more than maxCoreSamples, the size of the core
    // blocks.
    while (i < maxCoreSamples && inputCount - 1 >= downPosition + downFilter.halfLength)
    {
        const int64_t start = downPosition - windowOffset;
        downFilter.apply (downFraction, coreStep, inputHistory.leftWindow (start), inputHistory.rightWindow (start),
                          coreInLeft[(size_t) i], coreInRight[(size_t) i]);
        // downPosition plus downFraction / coreStep is the read point in host samples, advancing
        // hostStep / coreStep per core sample.
        downFraction += hostStep;
        downPosition += downFraction / coreStep;
        downFraction %= coreStep;
        ++i;
    }
    return i;
}

void CoreResampler::storeCoreOutput (int count) noexcept
{
    for (int j = 0; j < count; ++j)
        outputHistory.write (coreCount + j, coreOutLeft[(size_t) j], coreOutRight[(size_t) j]);
    coreCount += count;
}

void CoreResampler::toHostRate (float* outLeft, float* outRight, int n) noexcept
{
    const int64_t windowOffset = upFilter.pad + upFilter.halfLength - 1;
    for (int k = 0; k < n; ++k)
    {
        const int64_t start = upPosition - windowOffset;
        upFilter.apply (upFraction, hostStep, outputHistory.leftWindow (start), outputHistory.rightWindow (start),
                        outLeft[k], outRight[k]);
        upFraction += coreStep;
        upPosition += upFraction / hostStep;
        upFraction %= hostStep;
    }
}
} // namespace twdsp
