/*
 * Tests how buildSpeakerLayout turns a JUCE channel set into a fixed array of speaker entries in
 * channel order. Each entry holds an abbreviation, name, azimuth, elevation, tier, LFE flag and
 * mirror type. The tests also cover the JSON and name derived from a layout, lookups into
 * kSpeakerTable and copySpeakerLayout. Entries past count are filled as unpositioned, and at most
 * 24 speakers are kept.
 */
#include "processor/SpeakerLayoutJson.h"

#include <gtest/gtest.h>

using namespace vellaris;
using AC = juce::AudioChannelSet;

namespace
{
// Joins the abbreviations of the first count entries with spaces, for example "L R C Lfe Ls Rs"
// for 5.1.
juce::String abbreviationsOf (const SpeakerLayout& layout)
{
    juce::StringArray abbrs;
    for (int i = 0; i < layout.count; ++i)
        abbrs.add (layout.speakers[(size_t) i].abbr);
    return abbrs.joinIntoString (" ");
}
} // namespace

TEST (SpeakerLayout, StereoJsonIsExact)
{
    // The JSON writes angles with one decimal place and gives each speaker its channel index.
    EXPECT_EQ (layoutToJson (buildSpeakerLayout (AC::stereo())),
               R"({"name":"Stereo","channels":2,"speakers":[{"abbr":"L","name":"Left","az":-30.0,"el":0.0,)"
               R"("tier":"bed","lfe":false,"index":0},{"abbr":"R","name":"Right","az":30.0,"el":0.0,"tier":"bed",)"
               R"("lfe":false,"index":1}]})");
}

TEST (SpeakerLayout, JsonWritesTiersLfeAndOneDecimal)
{
    const auto json = layoutToJson (buildSpeakerLayout (AC::create7point1point4()));
    EXPECT_TRUE (json.startsWith (R"({"name":"7.1.4","channels":12,"speakers":[)"));
    EXPECT_TRUE (json.contains (R"({"abbr":"Lfe","name":"LFE","az":0.0,"el":0.0,"tier":"bed","lfe":true,"index":3})"));
    EXPECT_TRUE (json.contains (R"({"abbr":"Trr","name":"Top Rear Right","az":135.0,"el":45.0,"tier":"height","lfe":false,"index":9})"));
    EXPECT_TRUE (json.endsWith (R"("index":11}]})"));

    // Bottom speakers get the floor tier and the top middle speaker, at 90 degrees elevation, the
    // overhead tier.
    const auto floor = layoutToJson (buildSpeakerLayout (AC::channelSetWithChannels ({ AC::bottomFrontLeft, AC::topMiddle })));
    EXPECT_TRUE (floor.contains (R"("az":-45.0,"el":-30.0,"tier":"floor")"));
    EXPECT_TRUE (floor.contains (R"("el":90.0,"tier":"overhead")"));

    // An empty layout writes no speakers and is named "None".
    EXPECT_EQ (layoutToJson (initSpeakerLayout()), R"({"name":"None","channels":0,"speakers":[]})");
}

TEST (SpeakerLayout, NamesFollowTheSpeakers)
{
    // Named formats give their usual names and discrete sets give a channel count capped at 24. In
    // "3.2.1" the middle figure counts the two LFEs and the last one the single top speaker.
    const std::pair<AC, const char*> cases[] {
        { AC::disabled(), "None" },
        { AC::mono(), "Mono" },
        { AC::stereo(), "Stereo" },
        { AC::quadraphonic(), "Quad" },
        { AC::createLCR(), "3.0" },
        { AC::channelSetWithChannels ({ AC::left, AC::right, AC::LFE }), "2.1" },
        { AC::create5point0(), "5.0" },
        { AC::create5point1(), "5.1" },
        { AC::create7point1(), "7.1" },
        { AC::create7point1point4(), "7.1.4" },
        { AC::create7point0point6(), "7.0.6" },
        { AC::create9point1point6(), "9.1.6" },
        { AC::channelSetWithChannels ({ AC::left, AC::right, AC::LFE, AC::LFE2, AC::topMiddle, AC::bottomFrontCentre }), "3.2.1" },
        { AC::discreteChannels (6), "6 ch" },
        { AC::discreteChannels (30), "24 ch" },
        { AC::ambisonic (1), "4.0" }, // unknown types sit at ear level
    };

    for (const auto& [set, name] : cases)
        EXPECT_EQ (layoutName (buildSpeakerLayout (set)), name) << set.getDescription();
}

TEST (SpeakerLayout, SpeakersComeInJuceChannelOrder)
{
    const auto layout = buildSpeakerLayout (AC::create7point1point4());
    ASSERT_EQ (layout.count, 12);
    // The abbreviations follow JUCE's channel order for 7.1.4, not a front-to-back order.
    EXPECT_EQ (abbreviationsOf (layout), "L R C Lfe Lss Rss Tfl Tfr Trl Trr Lrs Rrs");
    EXPECT_EQ (layout.channelSet, AC::create7point1point4());

    for (int i = 0; i < layout.count; ++i)
        EXPECT_EQ (layout.speakers[(size_t) i].channelType, (int) layout.channelSet.getTypeOfChannel (i));

    // The right surround side sits at +90 degrees and mirrors the left surround side.
    const auto& rss = layout.speakers[5];
    EXPECT_STREQ (rss.name, "Right Surround Side");
    EXPECT_EQ (rss.azimuth, 90.0f);
    EXPECT_EQ (rss.mirrorType, (int) AC::leftSurroundSide);

    // Entries past count keep channel type 0 and the name "Unpositioned".
    EXPECT_EQ (layout.speakers[12].channelType, 0); // unused entries are empty
    EXPECT_STREQ (layout.speakers[12].name, "Unpositioned");
}

TEST (SpeakerLayout, KeepsAtMost24Speakers)
{
    // Only 24 of the 36 channels get entries, but channelSet keeps all 36, and the JSON counts 24.
    const auto layout = buildSpeakerLayout (AC::ambisonic (5)); // 36 channels
    EXPECT_EQ (layout.count, 24);
    EXPECT_EQ (layout.channelSet.size(), 36);
    EXPECT_TRUE (layoutToJson (layout).contains (R"("channels":24,)"));
    EXPECT_TRUE (layoutToJson (layout).endsWith (R"("index":23}]})"));
}

TEST (SpeakerLayout, TypesOutsideTheTableAreUnpositioned)
{
    // Types outside the table get "?" and "Unpositioned", tier 1, no LFE flag, and mirror
    // themselves.
    const auto layout = buildSpeakerLayout (AC::channelSetWithChannels ({ AC::left, AC::ambisonicACN0, AC::discreteChannel0 }));
    ASSERT_EQ (layout.count, 3);

    for (int i : { 1, 2 })
    {
        const auto& speaker = layout.speakers[(size_t) i];
        EXPECT_STREQ (speaker.abbr, "?");
        EXPECT_STREQ (speaker.name, "Unpositioned");
        EXPECT_EQ (speaker.tier, 1);
        EXPECT_FALSE (speaker.isLfe);
        EXPECT_EQ (speaker.mirrorType, speaker.channelType);
    }
    EXPECT_EQ (layout.speakers[1].channelType, (int) AC::ambisonicACN0);
    EXPECT_EQ (layout.speakers[2].channelType, (int) AC::discreteChannel0);
}

TEST (SpeakerLayout, TableRowsAreUniqueAndMirrorEachOther)
{
    // Each row must be found again both by type and by abbreviation, so no two rows share either.
    // Each row's mirror must be in the table and point back to it, and a self-mirrored row keeps
    // its azimuth while a mirrored pair has opposite azimuths.
    for (const auto& speaker : kSpeakerTable)
    {
        EXPECT_EQ (findSpeaker (speaker.channelType), &speaker);
        EXPECT_EQ (findSpeakerByAbbreviation (speaker.abbr), &speaker);

        const auto* mirror = findSpeaker (speaker.mirrorType);
        ASSERT_NE (mirror, nullptr) << speaker.abbr;
        EXPECT_EQ (mirror->mirrorType, speaker.channelType) << speaker.abbr;
        EXPECT_EQ (mirror->azimuth, speaker.channelType == speaker.mirrorType ? speaker.azimuth : -speaker.azimuth);
    }

    // Type 0 and type 24 are not in the table.
    EXPECT_EQ (findSpeaker (0), nullptr);
    EXPECT_EQ (findSpeaker (24), nullptr);
    EXPECT_EQ (findSpeakerByAbbreviation ("Xyz"), nullptr);
}

TEST (SpeakerLayout, CopyTakesEverything)
{
    SpeakerLayout copy;
    // The copy must take the count, the channel set and the speaker entries.
    copySpeakerLayout (copy, buildSpeakerLayout (AC::create5point1()));
    EXPECT_EQ (copy.count, 6);
    EXPECT_EQ (copy.channelSet, AC::create5point1());
    EXPECT_EQ (abbreviationsOf (copy), "L R C Lfe Ls Rs");
}
