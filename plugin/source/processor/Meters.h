#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace twdsp
{
struct SpeakerPairMap;
}

namespace vellaris
{
/** Output channel indices of the speaker pair the meters follow; left == right for a single speaker. */
struct MeteredChannels
{
    int left = 0;
    int right = 1;
};

/** The channels of the first engine serving `speakerPair` in a surround layout: its pair of
    channels, or one speaker twice; (0, 1) when no engine serves the pair. */
MeteredChannels meteredChannelsOf (const twdsp::SpeakerPairMap& pairs, int speakerPair) noexcept;

/** The levels, band energies and spectrum the page shows. The audio thread writes them; the
    editor's timer reads them without a lock (a torn frame between values does no harm). */
struct MeterBlock
{
    static constexpr int numBands = 3;
    static constexpr int numSpectrumBands = 60;

    // Peak followers despite the names: "Rms" is the peak of the mid signal (L + R) / 2.
    std::atomic<float> inRms { 0.0f }, inL { 0.0f }, inR { 0.0f };
    std::atomic<float> outRms { 0.0f }, outL { 0.0f }, outR { 0.0f };
    std::array<std::atomic<float>, numBands> bandEnergy {};            // bass, mid, high
    std::array<std::atomic<float>, numSpectrumBands> spectrum {};

    void measureInput (const juce::AudioBuffer<float>& buffer, MeteredChannels channels, int numSamples) noexcept;
    void measureOutput (const juce::AudioBuffer<float>& buffer, MeteredChannels channels, int numSamples) noexcept;

    /** Sets every value to zero (the editor does it once audio has stopped). */
    void clear() noexcept;
};

/** A meter that jumps up to a new peak at once and otherwise keeps `keep` of its old value
    (levels move 5 % of the way per block). */
inline void followPeak (std::atomic<float>& meter, float peak, float keep = 0.95f) noexcept
{
    const auto old = meter.load (std::memory_order_relaxed);
    meter.store (peak > old ? peak : old * keep + peak * (1.0f - keep), std::memory_order_relaxed);
}
} // namespace vellaris
