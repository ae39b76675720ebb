#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace vellaris::editor
{
/** The values of one "meters" payload, read once from the processor. */
struct MeterReading
{
    /** inRms, outRms, inL, inR, outL, outR: linear peak levels. */
    std::array<float, 6> levels {};
    /** bass, mid, high: band energies 0..1. */
    std::array<float, 3> bands {};
    std::array<float, 60> spectrum {};
    /** Output channel levels; only the first numChannels are sent, none for stereo and below. */
    std::array<float, 16> channels {};
    int numChannels = 0;
};

/** Decides which meter readings the page needs. A bar shows nothing at or below -60 dB and
    moves less than a thousandth of its height for 0.05 dB; the nebula's bands change nothing it
    can show below 1/1024. So a reading goes when it moves any value by more than that since the
    last one sent, or brings a value to or from its floor. Silence at the floor is sent once and
    then not again until something moves. While anything shows, the reading also goes every
    refreshMs, so a page that lost one (it was still loading) is brought up to date. */
class MeterPushGate
{
public:
    static constexpr float levelFloor = 0.001f;
    static constexpr float levelStepDb = 0.05f;
    static constexpr float bandStep = 1.0f / 1024.0f;
    static constexpr juce::uint32 refreshMs = 500;

    /** True when the page should get `reading` now, which then counts as sent. */
    bool shouldSend (const MeterReading& reading, juce::uint32 nowMs);

    /** The page may have missed what was sent (its window was hidden): the next reading goes. */
    void forget() { sent.reset(); }

private:
    std::optional<MeterReading> sent;
    juce::uint32 sentMs = 0;
};
} // namespace vellaris::editor
