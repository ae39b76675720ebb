/*
 * Groups a multichannel layout's speakers into processing engines: a speaker and its mirrored
 * partner share one two-channel engine, and every other speaker gets a single-channel engine. Each
 * engine is tagged with one of nine pair classes (0..8) from speakerPairOf, and activePairsOf
 * collects those classes as bits. After assigning engines, assign also lists the ground-level,
 * non-LFE speakers with their azimuths and the list index of each one's mirror.
 */
#include "dsp/surround/SpeakerPairMap.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
namespace
{
    using AC = juce::AudioChannelSet;

    // Returns the first match when a type appears twice, and -1 when it is absent.
    int firstSpeakerOfType (const vellaris::SpeakerLayout& layout, int channelType) noexcept
    {
        for (int k = 0; k < layout.count; ++k)
            if (layout.speakers[(size_t) k].channelType == channelType)
                return k;
        return -1;
    }
} // namespace

int speakerPairOf (const vellaris::SpeakerInfo& speaker) noexcept
{
    switch (speaker.channelType)
    {
        case AC::left: case AC::right: return 0;
        case AC::centre: return 1;
        case AC::leftSurroundSide: case AC::rightSurroundSide: return 2;
        case AC::leftSurround: case AC::rightSurround:
        case AC::leftSurroundRear: case AC::rightSurroundRear: return 3;
        case AC::wideLeft: case AC::wideRight: return 4;
        case AC::topFrontLeft: case AC::topFrontRight: return 5;
        case AC::topSideLeft: case AC::topSideRight: return 6;
        case AC::topRearLeft: case AC::topRearRight: return 7;
        case AC::LFE: case AC::LFE2: return 8;
        default: break;
    }

    // Types outside the switch are classed by position. Height tiers split at 70° and 110° of
    // absolute azimuth. Bottom Front Left (tier 0, 45°) therefore falls to class 0, and Top Middle
    // (tier 3, 0°) to class 5.
    const float a = std::abs (speaker.azimuth);

    if (speaker.tier == 2 || speaker.tier == 3)
        return a < 70.0f ? 5 : (a <= 110.0f ? 6 : 7);

    // This test runs before the self-mirror test, so a rear speaker on the centre line, at 180°,
    // gets class 3 rather than 1.
    if (a >= 100.0f)
        return 3;
    if (speaker.mirrorType == speaker.channelType)
        return 1;
    if (a <= 45.0f)
        return 0;
    if (a <= 70.0f)
        return 4;
    return 2;
}

std::uint32_t activePairsOf (const vellaris::SpeakerLayout& layout) noexcept
{
    // Bit 0 is always set, even for an empty layout. A 5.1 layout sets bits 0, 1, 3 and 8, giving
    // 0x10B.
    std::uint32_t mask = 1;

    for (int i = 0; i < layout.count; ++i)
    {
        const auto& speaker = layout.speakers[(size_t) i];
        mask |= std::uint32_t { 1 } << (speaker.isLfe ? 8 : speakerPairOf (speaker));
    }

    return mask;
}

void SpeakerPairMap::assign (const vellaris::SpeakerLayout& layout) noexcept
{
    multiChannel = layout.count > 2;
    pairCount = singleCount = 0;
    pairChannels.fill ({});
    singleChannels.fill ({});
    pairOfEngine.fill (0);

    // Layouts of up to two channels use one engine and return here, before listPositioned runs.
    if (! multiChannel)
    {
        engineCount = 1;
        return;
    }

    std::array<bool, vellaris::maxLayoutSpeakers> used {};
    int engine = 0;

    // Engines stop at maxPairEngines. Speakers left over after that get no engine at all.
    for (int j = 0; j < layout.count && engine < maxPairEngines; ++j)
    {
        if (used[(size_t) j])
            continue;

        const auto& speaker = layout.speakers[(size_t) j];
        const int partner = firstSpeakerOfType (layout, speaker.mirrorType);
        // An LFE speaker never pairs, and neither does a speaker whose partner is missing, is
        // itself, or has already been taken by an earlier engine.
        const bool pairs = ! speaker.isLfe && speaker.mirrorType != speaker.channelType && partner >= 0
                        && partner != j && ! used[(size_t) partner];

        // An engine takes its class from the first speaker of the pair found. The partner's class
        // is never consulted.
        pairOfEngine[(size_t) engine] = speaker.isLfe ? 8 : speakerPairOf (speaker);

        if (pairs)
        {
            // Pairs are stored as left channel, then right channel, with the speaker of negative
            // azimuth counting as left.
            const bool leftFirst = speaker.azimuth < 0.0f;
            pairChannels[(size_t) pairCount++] = { leftFirst ? j : partner, leftFirst ? partner : j, engine };
            used[(size_t) partner] = true;
        }
        else
        {
            singleChannels[(size_t) singleCount++] = { j, engine };
        }

        used[(size_t) j] = true;
        ++engine;
    }

    engineCount = std::max (1, engine);
    listPositioned (layout);
}

void SpeakerPairMap::listPositioned (const vellaris::SpeakerLayout& layout) noexcept
{
    positionedCount = 0;
    positionedChannel.fill (-1);
    positionedAzimuth.fill (0.0f);
    positionedPartner.fill (-1);

    // The list is capped at maxPairEngines entries and skips LFE and height speakers.
    for (int j = 0; j < layout.count && positionedCount < maxPairEngines; ++j)
    {
        const auto& speaker = layout.speakers[(size_t) j];
        if (speaker.isLfe || speaker.tier == 2 || speaker.tier == 3)
            continue;

        positionedChannel[(size_t) positionedCount] = j;
        positionedAzimuth[(size_t) positionedCount] = speaker.azimuth;
        ++positionedCount;
    }

    for (int p = 0; p < positionedCount; ++p)
    {
        const auto& speaker = layout.speakers[(size_t) positionedChannel[(size_t) p]];
        if (speaker.mirrorType == speaker.channelType)
            continue;

        const int mirror = firstSpeakerOfType (layout, speaker.mirrorType);
        // The partner stays -1 when the mirror type is absent from the layout or was not listed,
        // for example because it is a height speaker.
        positionedPartner[(size_t) p] = mirror >= 0 ? positionedIndexOf (mirror) : -1;
    }
}

int SpeakerPairMap::positionedIndexOf (int channel) const noexcept
{
    for (int p = 0; p < positionedCount; ++p)
        if (positionedChannel[(size_t) p] == channel)
            return p;
    return -1;
}
} // namespace twdsp
