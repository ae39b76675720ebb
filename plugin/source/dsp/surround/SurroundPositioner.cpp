/*
 * Holds the two moving positions, wet and source, with the per-speaker scratch and limiter gains
 * they share with the engine. Each piece, beginWetBlock and beginSourceBlock advance the glides
 * and clear the scratch the engines are then routed into. mix, called after the engines have run,
 * adds the matrixed scratch into each positioned speaker and limits it. prepare must run first to
 * size the scratch and set the recovery.
 */
#include "dsp/surround/SurroundPositioner.h"

#include <cmath>

namespace twdsp
{
void SurroundPositioner::prepare (double newSampleRate, int maxBlockSize, bool multiChannel)
{
    sampleRate = newSampleRate;
    // One-pole recovery with a 50 ms time constant: at 48 kHz, exp(-1/2400) is about 0.99958 per
    // sample.
    recovery = std::exp (-1.0 / (0.05 * sampleRate));

    if (multiChannel)
    {
        // One row per positioned speaker plus the discard row; buffers never sized hold zero
        // samples, so beginBlock returns false for any n above 0.
        wetBuffer.setSize (maxPairEngines + 1, std::max (1, maxBlockSize));
        dryBuffer.setSize (maxPairEngines + 1, std::max (1, maxBlockSize));
    }

    reset();
}

void SurroundPositioner::reset() noexcept
{
    wet.glide.reset();
    source.glide.reset();

    gains.fill (1.0);
}

bool SurroundPositioner::beginWetBlock (int n, const SpeakerPairMap& map) noexcept
{
    return beginBlock (wet, n, map, false, wetBuffer);
}

bool SurroundPositioner::beginSourceBlock (int n, const SpeakerPairMap& map) noexcept
{
    return beginBlock (source, n, map, true, dryBuffer);
}

bool SurroundPositioner::beginBlock (Position& position, int n, const SpeakerPairMap& map, bool linked,
                                     juce::AudioBuffer<double>& scratch) noexcept
{
    auto& glide = position.glide;
    // The glide advances even when the block turns out inactive, so the position keeps tracking
    // its target.
    glide.beginChunk (n, position.targetX, position.targetY, sampleRate, [&map, linked] (double x, double y, double* matrix) {
        if (linked)
            SurroundPanner::buildLinkedMatrix (x, y, map.positionedAzimuth.data(), map.positionedPartner.data(),
                                               map.positionedCount, matrix);
        else
            SurroundPanner::buildMatrix (x, y, map.positionedAzimuth.data(), map.positionedCount, matrix);
    });

    // Fewer than two positioned speakers leave nothing to move between.
    if (map.positionedCount <= 1 || glide.movesNothing() || scratch.getNumSamples() < n)
        return false;

    // Every row is cleared, the discard row included, before engines are routed into them.
    for (int channel = 0; channel < scratch.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clear (scratch.getWritePointer (channel), n);

    return true;
}

double* SurroundPositioner::wetScratch (int positionedIndex) noexcept
{
    return wetBuffer.getWritePointer (positionedIndex);
}

double* SurroundPositioner::dryScratch (int positionedIndex) noexcept
{
    return dryBuffer.getWritePointer (positionedIndex);
}

void SurroundPositioner::mix (juce::AudioBuffer<float>& buffer, int channels, int n, const SpeakerPairMap& map,
                              bool wetActive, bool sourceActive) noexcept
{
    const int count = map.positionedCount;
    const auto wetSegments = wet.glide.segments();
    const auto sourceSegments = source.glide.segments();

    for (int i = 0; i < count; ++i)
    {
        const int channel = map.positionedChannel[(size_t) i];
        if (channel < 0 || channel >= channels)
            continue;

        auto* out = buffer.getWritePointer (channel);
        double gain = gains[(size_t) i];

        for (int j = 0; j < n; ++j)
        {
            double d = out[j];

            const auto gather = [&] (const std::array<MatrixGlide::Segment, 2>& segments,
                                     const juce::AudioBuffer<double>& scratch)
            {
                // Samples before the first segment's end use it and the rest use the second, so a
                // chunk can straddle one glide step.
                const auto& segment = j < segments[0].end ? segments[0] : segments[1];
                const double e = segment.weight (j);
                for (int k = 0; k < count; ++k)
                    d += segment.gain (i, k, e) * scratch.getReadPointer (k)[j];
            };

            if (wetActive)
                gather (wetSegments, wetBuffer);
            if (sourceActive)
                gather (sourceSegments, dryBuffer);

            // The gain recovers toward 1 each sample; an output above 1 in magnitude is cut to
            // exactly 1, e.g. gain 1 and d 2 give gain 0.5 and output 1.
            gain = 1.0 - recovery + recovery * gain;
            if (gain * std::abs (d) > 1.0)
                gain = 1.0 / std::abs (d);

            out[j] = (float) (gain * d);
        }

        // The gain carries into the next block for this positioned index.
        gains[(size_t) i] = gain;
    }
}
} // namespace twdsp
