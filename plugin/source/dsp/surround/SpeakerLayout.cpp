/*
 * Describes each JUCE channel type the plug-in places by a row in a constant table: its
 * abbreviation, name, azimuth, elevation, tier, LFE flag and mirror partner. buildSpeakerLayout
 * turns an AudioChannelSet into a fixed array of these rows, giving channel types missing from the
 * table a placeholder. layoutName then summarises such a layout as text. Lookups are linear scans
 * that return pointers into the table, or nullptr when nothing matches.
 */
#include "dsp/surround/SpeakerLayout.h"

namespace vellaris
{
namespace
{
    using CT = juce::AudioChannelSet::ChannelType;

    // The enum values are stored as ints, so SpeakerInfo compares directly against the ints that
    // getTypeOfChannel results are cast to.
    constexpr SpeakerInfo row (CT type, const char* abbr, const char* name, float az, float el, int tier,
                               bool lfe, CT mirror)
    {
        return { (int) type, abbr, name, az, el, tier, lfe, (int) mirror };
    }

    // A default-constructed row that fills every slot past count, so stale speakers never linger
    // there.
    constexpr SpeakerInfo emptySpeaker {};

    // A type missing from the table gets abbr "?", the default name and position (azimuth 0, tier
    // 1), and mirrors itself, so pairing code treats it as an unpaired centre speaker.
    SpeakerInfo unknownSpeaker (int channelType)
    {
        SpeakerInfo info;
        info.channelType = channelType;
        info.abbr = "?";
        info.mirrorType = channelType;
        return info;
    }
} // namespace

using AC = juce::AudioChannelSet;

// Negative azimuths lie to the left. Each row's mirror names its left/right counterpart, and that
// counterpart names it back. Speakers on the centre line name themselves.
const std::array<SpeakerInfo, 35> kSpeakerTable { {
    row (AC::left, "L", "Left", -30, 0, 1, false, AC::right),
    row (AC::right, "R", "Right", 30, 0, 1, false, AC::left),
    row (AC::centre, "C", "Centre", 0, 0, 1, false, AC::centre),
    row (AC::LFE, "Lfe", "LFE", 0, 0, 1, true, AC::LFE),
    row (AC::leftSurround, "Ls", "Left Surround", -110, 0, 1, false, AC::rightSurround),
    row (AC::rightSurround, "Rs", "Right Surround", 110, 0, 1, false, AC::leftSurround),
    row (AC::leftCentre, "Lc", "Left Centre", -15, 0, 1, false, AC::rightCentre),
    row (AC::rightCentre, "Rc", "Right Centre", 15, 0, 1, false, AC::leftCentre),
    row (AC::centreSurround, "Cs", "Centre Surround", 180, 0, 1, false, AC::centreSurround),
    row (AC::leftSurroundSide, "Lss", "Left Surround Side", -90, 0, 1, false, AC::rightSurroundSide),
    row (AC::rightSurroundSide, "Rss", "Right Surround Side", 90, 0, 1, false, AC::leftSurroundSide),
    row (AC::topMiddle, "Tm", "Top Middle", 0, 90, 3, false, AC::topMiddle),
    row (AC::topFrontLeft, "Tfl", "Top Front Left", -45, 45, 2, false, AC::topFrontRight),
    row (AC::topFrontCentre, "Tfc", "Top Front Centre", 0, 45, 2, false, AC::topFrontCentre),
    row (AC::topFrontRight, "Tfr", "Top Front Right", 45, 45, 2, false, AC::topFrontLeft),
    row (AC::topRearLeft, "Trl", "Top Rear Left", -135, 45, 2, false, AC::topRearRight),
    row (AC::topRearCentre, "Trc", "Top Rear Centre", 180, 45, 2, false, AC::topRearCentre),
    row (AC::topRearRight, "Trr", "Top Rear Right", 135, 45, 2, false, AC::topRearLeft),
    row (AC::LFE2, "Lfe2", "LFE 2", 0, 0, 1, true, AC::LFE2),
    row (AC::leftSurroundRear, "Lrs", "Left Surround Rear", -150, 0, 1, false, AC::rightSurroundRear),
    row (AC::rightSurroundRear, "Rrs", "Right Surround Rear", 150, 0, 1, false, AC::leftSurroundRear),
    row (AC::wideLeft, "Wl", "Wide Left", -60, 0, 1, false, AC::wideRight),
    row (AC::wideRight, "Wr", "Wide Right", 60, 0, 1, false, AC::wideLeft),
    row (AC::topSideLeft, "Tsl", "Top Side Left", -90, 45, 2, false, AC::topSideRight),
    row (AC::topSideRight, "Tsr", "Top Side Right", 90, 45, 2, false, AC::topSideLeft),
    row (AC::bottomFrontLeft, "Bfl", "Bottom Front Left", -45, -30, 0, false, AC::bottomFrontRight),
    row (AC::bottomFrontCentre, "Bfc", "Bottom Front Centre", 0, -30, 0, false, AC::bottomFrontCentre),
    row (AC::bottomFrontRight, "Bfr", "Bottom Front Right", 45, -30, 0, false, AC::bottomFrontLeft),
    row (AC::proximityLeft, "Pl", "Proximity Left", -30, 0, 1, false, AC::proximityRight),
    row (AC::proximityRight, "Pr", "Proximity Right", 30, 0, 1, false, AC::proximityLeft),
    row (AC::bottomSideLeft, "Bsl", "Bottom Side Left", -90, -30, 0, false, AC::bottomSideRight),
    row (AC::bottomSideRight, "Bsr", "Bottom Side Right", 90, -30, 0, false, AC::bottomSideLeft),
    row (AC::bottomRearLeft, "Brl", "Bottom Rear Left", -135, -30, 0, false, AC::bottomRearRight),
    row (AC::bottomRearCentre, "Brc", "Bottom Rear Centre", 180, -30, 0, false, AC::bottomRearCentre),
    row (AC::bottomRearRight, "Brr", "Bottom Rear Right", 135, -30, 0, false, AC::bottomRearLeft),
} };

// Returns the first row whose type matches, and nullptr for types outside the 35 rows, such as
// discrete channels.
const SpeakerInfo* findSpeaker (int channelType) noexcept
{
    for (const auto& speaker : kSpeakerTable)
        if (speaker.channelType == channelType)
            return &speaker;
    return nullptr;
}

// Compares with juce::String's == against each row's text, so the abbreviation must match exactly,
// case included.
const SpeakerInfo* findSpeakerByAbbreviation (const juce::String& abbr) noexcept
{
    for (const auto& speaker : kSpeakerTable)
        if (abbr == speaker.abbr)
            return &speaker;
    return nullptr;
}

SpeakerLayout buildSpeakerLayout (const juce::AudioChannelSet& set)
{
    SpeakerLayout layout;
    layout.channelSet = set;
    // Sets wider than maxLayoutSpeakers keep only their first 24 channels as speakers, while
    // channelSet still holds the whole set.
    layout.count = juce::jmin (set.size(), maxLayoutSpeakers);

    // The loop covers all 24 slots rather than only count, so every slot past count is reset to
    // emptySpeaker.
    for (int i = 0; i < maxLayoutSpeakers; ++i)
    {
        auto& entry = layout.speakers[(size_t) i];

        if (i >= layout.count)
        {
            entry = emptySpeaker;
            continue;
        }

        const auto type = (int) set.getTypeOfChannel (i);
        const auto* known = findSpeaker (type);
        entry = known != nullptr ? *known : unknownSpeaker (type);
    }

    return layout;
}

SpeakerLayout initSpeakerLayout()
{
    // A count of 0 and a default channel set, which layoutName reports as "None".
    return {};
}

void copySpeakerLayout (SpeakerLayout& to, const SpeakerLayout& from)
{
    to.channelSet = from.channelSet;
    to.speakers = from.speakers;
    to.count = from.count;
}

juce::String layoutName (const SpeakerLayout& layout)
{
    const auto& set = layout.channelSet;

    // Named sets are checked before discrete ones. A discrete set of six channels gives "6 ch" and
    // is never counted by tier.
    if (layout.count == 0)
        return "None";
    if (set == AC::mono())
        return "Mono";
    if (set == AC::stereo())
        return "Stereo";
    if (set == AC::quadraphonic())
        return "Quad";
    if (set.isDiscreteLayout())
        return juce::String (layout.count) + " ch";

    int bed = 0, lfe = 0, height = 0;

    for (int i = 0; i < layout.count; ++i)
    {
        const auto& speaker = layout.speakers[(size_t) i];

        // Floor (tier 0) speakers count toward the bed. LFE speakers are counted apart whatever
        // their tier, and tiers 2 and 3 count as height.
        bed += (speaker.tier == 1 && ! speaker.isLfe) || speaker.tier == 0 ? 1 : 0;
        lfe += speaker.isLfe ? 1 : 0;
        height += speaker.tier == 2 || speaker.tier == 3 ? 1 : 0;
    }

    // For example, L R C Lfe Ls Rs Lrs Rrs plus four top speakers give bed 7, LFE 1 and height 4,
    // hence "7.1.4". A 5.1 layout has no height and stays "5.1".
    auto name = juce::String (bed) + "." + juce::String (lfe);
    if (height > 0)
        name << "." << height;
    return name;
}
} // namespace vellaris
