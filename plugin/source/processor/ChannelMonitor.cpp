/*
 * Turns per-channel mute and solo masks, keyed by JUCE channel type, into one gain per output
 * channel. Each block the gain ramps linearly from last block's value to the new target. prepare
 * fixes the layout that process works on and sets each gain straight to its target. process takes
 * each channel's peak before applying the gain, so the meters show the signal before mute and
 * solo.
 */
#include "ChannelMonitor.h"

#include "Meters.h"

namespace vellaris
{
namespace
{
    constexpr int maskBits = 64;

    bool hasType (std::uint64_t mask, int channelType) noexcept
    {
        // Types outside 0..63 do not fit in the masks and count as neither muted nor soloed.
        return channelType >= 0 && channelType < maskBits && (mask >> channelType) & 1u;
    }
} // namespace

std::uint64_t ChannelMonitor::typesIn (const juce::AudioChannelSet& layout) noexcept
{
    std::uint64_t types = 0;

    for (int i = 0; i < layout.size(); ++i)
        if (const auto t = (int) layout.getTypeOfChannel (i); t >= 0 && t < maskBits)
            types |= std::uint64_t { 1 } << t;

    return types;
}

float ChannelMonitor::monitorTargetGain (int channelType, const juce::AudioChannelSet& layout) const noexcept
{
    const auto mute = monitorMute.load (std::memory_order_relaxed);
    const auto solo = monitorSolo.load (std::memory_order_relaxed);

    if (hasType (mute, channelType))
        return 0.0f;

    // A solo counts only when it names a channel the layout has: soloing the centre in stereo
    // leaves both channels at 1.
    const bool soloActive = (solo & typesIn (layout)) != 0;
    return soloActive && ! hasType (solo, channelType) ? 0.0f : 1.0f;
}

void ChannelMonitor::prepare (const juce::AudioChannelSet& layout)
{
    preparedLayout = layout;

    for (auto& gain : channelGains)
        gain.store (1.0f, std::memory_order_relaxed);

    // Channels beyond the layout or beyond maxChannels keep the gain of 1 set above.
    for (int k = 0; k < std::min (layout.size(), maxChannels); ++k)
        channelGains[(size_t) k].store (monitorTargetGain (layout.getTypeOfChannel (k), layout), std::memory_order_relaxed);

    for (auto& level : channelLevels)
        level.store (0.0f, std::memory_order_relaxed);
}

void ChannelMonitor::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto& layout = preparedLayout;
    const auto n = std::min ({ buffer.getNumChannels(), layout.size(), maxChannels });
    // A cleared buffer is metered as silence and left untouched, yet the gain still jumps to its
    // target.
    const bool silent = buffer.hasBeenCleared();

    for (int i = 0; i < n; ++i)
    {
        const auto peak = silent || numSamples <= 0 ? 0.0f : buffer.getMagnitude (i, 0, numSamples);
        followPeak (channelLevels[(size_t) i], peak);

        const auto target = monitorTargetGain (layout.getTypeOfChannel (i), layout);
        auto& gain = channelGains[(size_t) i];
        const auto g = gain.load (std::memory_order_relaxed);

        // With nothing muted or soloed there is no per-sample work. A channel held at 0 is still
        // multiplied through, with a step of zero.
        if (g == 1.0f && target == 1.0f)
            continue;

        if (! silent && numSamples > 0)
        {
            auto* samples = buffer.getWritePointer (i);
            // With g = 1, target = 0 and 4 samples, the factors are 1, 0.75, 0.5 and 0.25. The
            // target itself applies from the next block's first sample.
            const auto step = (target - g) / (float) numSamples;

            for (int k = 0; k < numSamples; ++k)
                samples[k] *= g + (float) k * step;
        }

        gain.store (target, std::memory_order_relaxed);
    }
}
} // namespace vellaris
