#include "dsp/surround/SurroundPositioner.h"

#include <cmath>

namespace twdsp
{
namespace
{
    void setIdentity (std::array<double, SurroundPanner::matrixSize>& matrix) noexcept
    {
        matrix.fill (0.0);
        for (int i = 0; i < SurroundPanner::maxSpeakers; ++i)
            matrix[(size_t) SurroundPanner::matrixIndex (i, i)] = 1.0;
    }
} // namespace

void SurroundPositioner::prepare (double newSampleRate, int maxBlockSize, bool multiChannel)
{
    sampleRate = newSampleRate;
    recovery = std::exp (-1.0 / (0.05 * sampleRate));

    if (multiChannel)
    {
        wetBuffer.setSize (maxPairEngines + 1, std::max (1, maxBlockSize));
        dryBuffer.setSize (maxPairEngines + 1, std::max (1, maxBlockSize));
    }

    reset();
}

void SurroundPositioner::reset() noexcept
{
    for (auto* position : { &wet, &source })
    {
        position->x = position->y = 0.0;
        setIdentity (position->previous);
    }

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
    const bool active = map.positionedCount > 1
                     && (position.x != 0.0 || position.y != 0.0 || position.targetX != 0.0f || position.targetY != 0.0f)
                     && scratch.getNumSamples() >= n;
    if (! active)
        return false;

    position.x = SurroundPanner::smoothPosition (position.x, position.targetX, n, sampleRate);
    position.y = SurroundPanner::smoothPosition (position.y, position.targetY, n, sampleRate);

    if (linked)
        SurroundPanner::buildLinkedMatrix (position.x, position.y, map.positionedAzimuth.data(),
                                           map.positionedPartner.data(), map.positionedCount, position.current.data());
    else
        SurroundPanner::buildMatrix (position.x, position.y, map.positionedAzimuth.data(), map.positionedCount,
                                     position.current.data());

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
    using SurroundPanner::matrixIndex;
    const int count = map.positionedCount;

    for (int i = 0; i < count; ++i)
    {
        const int channel = map.positionedChannel[(size_t) i];
        if (channel < 0 || channel >= channels)
            continue;

        auto* out = buffer.getWritePointer (channel);
        double gain = gains[(size_t) i];

        for (int j = 0; j < n; ++j)
        {
            const double e = double (j + 1) / double (n);
            double d = out[j];

            const auto gather = [&] (const Position& position, const juce::AudioBuffer<double>& scratch)
            {
                for (int k = 0; k < count; ++k)
                {
                    const auto index = (size_t) matrixIndex (i, k);
                    const double from = position.previous[index];
                    d += (from + (position.current[index] - from) * e) * scratch.getReadPointer (k)[j];
                }
            };

            if (wetActive)
                gather (wet, wetBuffer);
            if (sourceActive)
                gather (source, dryBuffer);

            gain = 1.0 - recovery + recovery * gain;
            if (gain * std::abs (d) > 1.0)
                gain = 1.0 / std::abs (d);

            out[j] = (float) (gain * d);
        }

        gains[(size_t) i] = gain;
    }

    if (wetActive)
        wet.previous = wet.current;
    if (sourceActive)
        source.previous = source.current;
}
} // namespace twdsp
