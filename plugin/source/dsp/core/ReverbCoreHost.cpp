/*
 * Wraps a _ReverbCore for a host that works in doubles. Each block is copied into float scratch
 * buffers, run through the core (directly, or through the resampler when that is active), and
 * copied back. While input stays quiet, the host watches the output; once it has been quiet for
 * restSeconds, the host clears the core's signal and the resampler histories and goes to sleep.
 * Asleep, it writes zeros and only moves the network on through idle until loud input arrives.
 * prepare must run first, since it creates the core and sizes every buffer to maxBlockSize.
 */
#include "dsp/core/ReverbCoreHost.h"

#include "dsp/core/CoreCalibration.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace twdsp
{
void ReverbCoreHost::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;

    core = std::make_unique<_ReverbCore>();
    core->networkAngle = 0.70710677f;
    core->modulationDepthSamples = 75.0f;
    core->phasesSet = false;

    resampler.prepare (sampleRate, maxBlockSize);
    // The core runs at the host rate up to CoreResampler::coreRate and at coreRate above it, so a
    // faster host rate is handled by the resampler.
    core->setDefaults (std::lround (sampleRate) > CoreResampler::coreRate ? (int) CoreResampler::coreRate
                                                                         : (int) sampleRate);
    // Runs after setDefaults, so that any stored phase angles are the ones the fresh core starts
    // from.
    applyAngles();
    asleep = false;
    quietSamples = 0;

    // Buffers hold at least one sample even for a block size of zero; idle's chunk loop advances
    // by inLeft.size(), so an empty buffer would never finish.
    const auto size = (size_t) std::max (maxBlockSize, 1);
    for (auto* buffer : { &inLeft, &inRight, &outLeft, &outRight })
        buffer->assign (size, 0.0f);
}

void ReverbCoreHost::prepareForRendering (double newSampleRate, int newMaxBlockSize)
{
    prepare (newSampleRate, newMaxBlockSize);
}

void ReverbCoreHost::process (double* left, double* right, int n) noexcept
{
    if (core == nullptr || n <= 0)
        return;
    jassert (n <= maxBlockSize);
    // A block longer than maxBlockSize is cut to it; samples past that point in left and right are
    // not touched.
    n = std::min (n, maxBlockSize);

    float inputPeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        inLeft[(size_t) i] = (float) left[i];
        inRight[(size_t) i] = (float) right[i];
        inputPeak = std::max ({ inputPeak, std::abs (inLeft[(size_t) i]), std::abs (inRight[(size_t) i]) });
    }
    // Loud input wakes the host and restarts the quiet count. Quiet input while asleep yields
    // silence and only idles the network.
    const bool quietInput = isQuiet (inputPeak);
    if (! quietInput)
    {
        asleep = false;
        quietSamples = 0;
    }
    else if (asleep)
    {
        std::fill (left, left + n, 0.0);
        std::fill (right, right + n, 0.0);
        idle (n);
        return;
    }

    if (resampler.active)
        resampler.process (inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), n,
                           [this] (int count, const float* l, const float* r, float* ol, float* orr) {
                               core->process (count, { l, r }, { ol, orr });
                           });
    else
        core->process (n, { inLeft.data(), inRight.data() }, { outLeft.data(), outRight.data() });

    for (int i = 0; i < n; ++i)
    {
        left[i] = (double) outLeft[(size_t) i];
        right[i] = (double) outRight[(size_t) i];
    }
    // Sleep needs quiet input, restAllowed, and enough quiet output. At 48000 Hz with restSeconds
    // of 2, that is 96000 quiet samples. clearSignal keeps the oscillators and delays, so waking
    // goes on where the tail ended.
    if (quietInput && restAllowed && updateRest (n))
    {
        core->clearSignal();
        resampler.clearHistories();
        asleep = true;
    }
}

void ReverbCoreHost::idle (int n) noexcept
{
    if (core == nullptr || n <= 0)
        return;
    n = std::min (n, maxBlockSize);
    // Through the resampler, this is the number of core samples the skipped host samples stand
    // for, which may be zero.
    const int count = resampler.active ? resampler.skipSilence (n) : n;

    // A delay still gliding toward a new size moves only while the network runs; on the cleared
    // network that gives silence as well.
    if (count > 0 && ! core->idle (count))
    {
        std::fill (inLeft.begin(), inLeft.end(), 0.0f);
        std::fill (inRight.begin(), inRight.end(), 0.0f);
        for (int done = 0; done < count;)
        {
            // Pieces fit the scratch buffers that process writes into; the output is thrown away.
            const auto piece = std::min (count - done, (int) inLeft.size());
            core->process (piece, { inLeft.data(), inRight.data() }, { outLeft.data(), outRight.data() });
            done += piece;
        }
    }
}

bool ReverbCoreHost::updateRest (int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max ({ peak, std::abs (outLeft[(size_t) i]), std::abs (outRight[(size_t) i]) });
    // Any block with a peak that is not quiet restarts the count at zero.
    quietSamples = isQuiet (peak) ? quietSamples + n : 0;
    return (double) quietSamples >= restSeconds * sampleRate;
}

void ReverbCoreHost::applyAngles() noexcept
{
    // When every angle is zero, nothing is written and phasesSet keeps its value.
    if (core == nullptr || std::all_of (phaseAngles.begin(), phaseAngles.end(), [] (float a) { return a == 0.0f; }))
        return;
    for (size_t k = 0; k < 4; ++k)
    {
        core->lfo[k].x = std::sin (phaseAngles[k]);
        core->lfo[k].y = std::cos (phaseAngles[k]);
    }
    core->phasesSet = true;
}

void ReverbCoreHost::reset() noexcept
{
    asleep = false;
    quietSamples = 0;
    if (core != nullptr)
        core->reset();
    resampler.reset();
    applyAngles();
}

void ReverbCoreHost::releaseMemory() noexcept
{
    if (core != nullptr)
        core->releaseRings();
    // reset follows, so the stored phase angles are applied again after the rings are released.
    reset();
}

void ReverbCoreHost::setParameters (float decay, float size, float damping, float diffusion, float modDepth,
                                    float modRate, const ShortDecaySettings* settings, const CoreTuning* tuning) noexcept
{
    if (core == nullptr)
        return;
    if (settings != nullptr && settings->enabled)
    {
        // Both are shaped before exitAngleFor reads them.
        size = shapeSizeForShortDecay (*settings, decay, size);
        diffusion = shapeDiffusionForShortDecay (*settings, decay, diffusion);
    }
    // Without a tuning, the CoreTuning defaults are used.
    const CoreTuning t = tuning != nullptr ? *tuning : CoreTuning {};

    core->decaySeconds = std::max (decay, 0.1f);
    core->size = size;
    core->injectionSmoothing = damping;
    core->exitAngle = exitAngleFor (decay, size, diffusion);
    core->modulationDepth = modDepth;
    core->modulationRateHz = modRate;
    core->networkAngle = t.networkAngle;
    core->modulationDepthSamples = t.modulationDepthSamples;
    core->modFraction = t.modFraction;
    core->lowGain = t.lowGain;
    core->midGain = t.midGain;
    core->highGain = t.highGain;
    core->lowCrossoverHz = t.lowCrossoverHz;
    core->highCrossoverHz = t.highCrossoverHz;
}
} // namespace twdsp
