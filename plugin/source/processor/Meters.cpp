/*
 * Measures the peaks of one speaker pair's left, right and mid signals for input and output and
 * writes them into MeterBlock's atomics through followPeak. It also finds which output channels a
 * surround layout gives a speaker pair, and zeroes every meter on request.
 */
#include "Meters.h"

#include "dsp/common/SilentBlock.h"
#include "dsp/surround/SpeakerPairMap.h"

namespace vellaris
{
namespace
{
    void measurePair (const juce::AudioBuffer<float>& buffer, MeteredChannels channels, int numSamples,
                      std::atomic<float>& mono, std::atomic<float>& left, std::atomic<float>& right) noexcept
    {
        const auto numChannels = buffer.getNumChannels();
        // A left index outside the buffer gives no channel; a right index outside it falls back to
        // the left, so a single speaker is read twice.
        const float* l = channels.left >= 0 && channels.left < numChannels ? buffer.getReadPointer (channels.left) : nullptr;
        const float* r = channels.right >= 0 && channels.right < numChannels ? buffer.getReadPointer (channels.right) : l;

        float peakMono = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;
        const auto silent = [numSamples] (const float* x) { return x == nullptr || twdsp::isSilentBlock (x, numSamples); };
        // When both sides are missing or silent the loop is skipped, and each meter decays toward
        // zero by its keep factor.
        const int count = silent (l) && silent (r) ? 0 : numSamples; // silence peaks at 0

        for (int i = 0; i < count; ++i)
        {
            const auto sl = l != nullptr ? l[i] : 0.0f;
            const auto sr = r != nullptr ? r[i] : 0.0f;
            // The mid peak is taken from the average, so L = 1 and R = -1 give 0 here while both
            // sides read 1.
            peakMono = std::max (peakMono, std::abs ((sl + sr) * 0.5f));
            peakLeft = std::max (peakLeft, std::abs (sl));
            peakRight = std::max (peakRight, std::abs (sr));
        }

        followPeak (mono, peakMono);
        followPeak (left, peakLeft);
        followPeak (right, peakRight);
    }
} // namespace

MeteredChannels meteredChannelsOf (const twdsp::SpeakerPairMap& pairs, int speakerPair) noexcept
{
    // A match with a negative channel also gives the default (0, 1).
    const auto valid = [] (MeteredChannels c) { return c.left >= 0 && c.right >= 0 ? c : MeteredChannels {}; };

    for (int engine = 0; engine < pairs.engineCount; ++engine)
    {
        if (pairs.pairOfEngine[(size_t) engine] != speakerPair)
            continue;

        for (int i = 0; i < pairs.pairCount; ++i)
            if (const auto& p = pairs.pairChannels[(size_t) i]; p.engine == engine)
                return valid ({ p.left, p.right });

        for (int i = 0; i < pairs.singleCount; ++i)
            if (const auto& s = pairs.singleChannels[(size_t) i]; s.engine == engine)
                return valid ({ s.channel, s.channel });

        // Only the first engine mapped to speakerPair is tried; if neither list has an entry for
        // it, the default (0, 1) is returned.
        break;
    }

    return {};
}

void MeterBlock::measureInput (const juce::AudioBuffer<float>& buffer, MeteredChannels channels, int numSamples) noexcept
{
    measurePair (buffer, channels, numSamples, inRms, inL, inR);
}

void MeterBlock::measureOutput (const juce::AudioBuffer<float>& buffer, MeteredChannels channels, int numSamples) noexcept
{
    measurePair (buffer, channels, numSamples, outRms, outL, outR);
}

void MeterBlock::clear() noexcept
{
    // Each value is stored on its own with relaxed order; readers need no order between values.
    for (auto* level : { &inRms, &inL, &inR, &outRms, &outL, &outR })
        level->store (0.0f, std::memory_order_relaxed);

    for (auto& band : bandEnergy)
        band.store (0.0f, std::memory_order_relaxed);

    for (auto& band : spectrum)
        band.store (0.0f, std::memory_order_relaxed);
}
} // namespace vellaris
