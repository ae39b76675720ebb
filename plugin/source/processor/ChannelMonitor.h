#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace vellaris
{
/** The page's mute and solo per output channel in surround, and the per-channel output meters.
    Masks are indexed by JUCE channel type; a change of gain ramps over exactly one block. */
class ChannelMonitor
{
public:
    static constexpr int maxChannels = 16;

    /** 0 when type `t` is muted, or when a solo is active in `layout` and does not include `t`. */
    float monitorTargetGain (int channelType, const juce::AudioChannelSet& layout) const noexcept;

    /** Takes the output layout the engine runs on: gains jump to their targets (no ramp) and the
        meters start from silence. */
    void prepare (const juce::AudioChannelSet& layout);

    /** Meters each output channel, then applies the gains (audio thread). */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Set by the page and by state restore; read once per block.
    std::atomic<std::uint64_t> monitorMute { 0 }, monitorSolo { 0 };
    std::atomic<int> monitorChangeCount { 0 };

    std::array<std::atomic<float>, maxChannels> channelLevels {};
    std::array<std::atomic<float>, maxChannels> channelGains {};

private:
    static std::uint64_t typesIn (const juce::AudioChannelSet& layout) noexcept;

    juce::AudioChannelSet preparedLayout = juce::AudioChannelSet::stereo();
};
} // namespace vellaris
