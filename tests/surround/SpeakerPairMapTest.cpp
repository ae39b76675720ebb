/*
 * Tests how SpeakerPairMap::assign turns a speaker layout into engines. Each pair found in channel
 * order gets the next engine number. Left and right channels are recorded together, centred or
 * unmatched channels as singles. Positioned channels are listed with the position of their mirror
 * partner in that same list. speakerPairOf picks one of nine pairs for a speaker, and
 * activePairsOf returns those pairs as a bitmask with bit n for pair n.
 */
#include "dsp/surround/SpeakerPairMap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace twdsp;
using vellaris::buildSpeakerLayout;
using AC = juce::AudioChannelSet;

namespace
{
// pairOfEngine[e] is the pair engine e plays. partners holds, for each positioned channel, the
// index of its partner within positioned, or -1.
struct Expected
{
    const char* name;
    AC set;
    std::vector<int> pairOfEngine;
    std::vector<std::array<int, 3>> pairs;   // left, right, engine
    std::vector<std::array<int, 2>> singles; // channel, engine
    std::vector<int> positioned;             // channels
    std::vector<int> partners;               // positioned indices
};
} // namespace

TEST (SpeakerPairMap, AssignsEnginesInChannelOrder)
{
    // Tracing 5.1: L and R make pair 0 on engine 0, C is a single on engine 1 (pair 1), and Lfe a
    // single on engine 2 (pair 8). Ls and Rs make pair 3 on engine 3. Lfe and the 7.1.4 top
    // channels 6 to 9 are absent from positioned. Twelve discrete channels all fall to pair 1, yet
    // each of the first nine gets its own engine, and channels 9 to 11 get none.
    const Expected cases[] {
        // L R C Lfe Ls Rs
        { "5.1", AC::create5point1(), { 0, 1, 8, 3 }, { { 0, 1, 0 }, { 4, 5, 3 } }, { { 2, 1 }, { 3, 2 } },
          { 0, 1, 2, 4, 5 }, { 1, 0, -1, 4, 3 } },
        // L R C Lfe Lss Rss Tfl Tfr Trl Trr Lrs Rrs
        { "7.1.4", AC::create7point1point4(), { 0, 1, 8, 2, 5, 7, 3 },
          { { 0, 1, 0 }, { 4, 5, 3 }, { 6, 7, 4 }, { 8, 9, 5 }, { 10, 11, 6 } }, { { 2, 1 }, { 3, 2 } },
          { 0, 1, 2, 4, 5, 10, 11 }, { 1, 0, -1, 4, 3, 6, 5 } },
        // L R C Lfe Lss Rss Tfl Tfr Trl Trr Lrs Rrs Wl Wr Tsl Tsr
        { "9.1.6", AC::create9point1point6(), { 0, 1, 8, 2, 5, 7, 3, 4, 6 },
          { { 0, 1, 0 }, { 4, 5, 3 }, { 6, 7, 4 }, { 8, 9, 5 }, { 10, 11, 6 }, { 12, 13, 7 }, { 14, 15, 8 } },
          { { 2, 1 }, { 3, 2 } }, { 0, 1, 2, 4, 5, 10, 11, 12, 13 }, { 1, 0, -1, 4, 3, 6, 5, 8, 7 } },
        // L R C: the centre alone
        { "3.0", AC::createLCR(), { 0, 1 }, { { 0, 1, 0 } }, { { 2, 1 } }, { 0, 1, 2 }, { 1, 0, -1 } },
        // Twelve discrete channels: nine singles, the rest without an engine, none positioned twice
        { "12 ch", AC::discreteChannels (12), { 1, 1, 1, 1, 1, 1, 1, 1, 1 }, {},
          { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 8, 8 } },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, { -1, -1, -1, -1, -1, -1, -1, -1, -1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SpeakerPairMap map;
        map.assign (buildSpeakerLayout (c.set));

        EXPECT_TRUE (map.multiChannel);
        ASSERT_EQ (map.engineCount, (int) c.pairOfEngine.size());
        for (int e = 0; e < map.engineCount; ++e)
            EXPECT_EQ (map.pairOfEngine[(size_t) e], c.pairOfEngine[(size_t) e]) << "engine " << e;

        ASSERT_EQ (map.pairCount, (int) c.pairs.size());
        for (size_t i = 0; i < c.pairs.size(); ++i)
        {
            EXPECT_EQ (map.pairChannels[i].left, c.pairs[i][0]);
            EXPECT_EQ (map.pairChannels[i].right, c.pairs[i][1]);
            EXPECT_EQ (map.pairChannels[i].engine, c.pairs[i][2]);
        }
        // Pair slots past pairCount must hold -1 as their left channel.
        for (size_t i = c.pairs.size(); i < maxPairEngines; ++i)
            EXPECT_EQ (map.pairChannels[i].left, -1);

        ASSERT_EQ (map.singleCount, (int) c.singles.size());
        for (size_t i = 0; i < c.singles.size(); ++i)
        {
            EXPECT_EQ (map.singleChannels[i].channel, c.singles[i][0]);
            EXPECT_EQ (map.singleChannels[i].engine, c.singles[i][1]);
        }

        ASSERT_EQ (map.positionedCount, (int) c.positioned.size());
        for (size_t p = 0; p < c.positioned.size(); ++p)
        {
            EXPECT_EQ (map.positionedChannel[p], c.positioned[p]);
            EXPECT_EQ (map.positionedPartner[p], c.partners[p]) << "positioned " << p;
        }
    }
}

// 5.1 is assigned first, so the checks show a later assign clears every earlier count and engine
// mapping.
TEST (SpeakerPairMap, StereoAndMonoUseEngineZeroOnly)
{
    for (const auto& set : { AC::stereo(), AC::mono() })
    {
        SpeakerPairMap map;
        map.assign (buildSpeakerLayout (AC::create5point1()));
        map.assign (buildSpeakerLayout (set));
        EXPECT_FALSE (map.multiChannel);
        EXPECT_EQ (map.engineCount, 1);
        EXPECT_EQ (map.pairCount, 0);
        EXPECT_EQ (map.singleCount, 0);
        EXPECT_EQ (map.pairOfEngine[1], 0);
    }
}

TEST (SpeakerPairMap, SpeakerPairsByTypeThenByPlace)
{
    // type, place and tier describe the speaker, ownMirror marks a centred speaker, and pair is
    // the expected result.
    struct Case
    {
        int type;
        float azimuth;
        int tier;
        bool ownMirror;
        int pair;
    };

    // Named types map by type alone. Types the switch does not name map by tier and place: top
    // middle (tier 3) goes to 5, and bottom side left (-90) to 2. Type 200 goes to 4 at 60
    // degrees, to 2 at 80, and to 1 when centred.
    const Case cases[] {
        { AC::left, -30, 1, false, 0 },          { AC::centre, 0, 1, true, 1 },
        { AC::rightSurroundSide, 90, 1, false, 2 }, { AC::leftSurround, -110, 1, false, 3 },
        { AC::rightSurroundRear, 150, 1, false, 3 }, { AC::wideLeft, -60, 1, false, 4 },
        { AC::topFrontRight, 45, 2, false, 5 },  { AC::topSideLeft, -90, 2, false, 6 },
        { AC::topRearLeft, -135, 2, false, 7 },  { AC::LFE2, 0, 1, true, 8 },
        // types the switch does not name go by their place
        { AC::topMiddle, 0, 3, true, 5 },        { AC::bottomSideLeft, -90, 0, false, 2 },
        { AC::bottomRearCentre, 180, 0, true, 3 }, { AC::bottomFrontLeft, -45, 0, false, 0 },
        { AC::leftCentre, -15, 1, false, 0 },    { AC::centreSurround, 180, 1, true, 3 },
        { AC::topRearCentre, 180, 2, true, 7 },  { AC::topFrontCentre, 0, 2, true, 5 },
        { 200, 60, 1, false, 4 },                 { 200, 80, 1, false, 2 }, { 200, 0, 1, true, 1 },
    };

    for (const auto& c : cases)
    {
        vellaris::SpeakerInfo speaker;
        speaker.channelType = c.type;
        speaker.azimuth = c.azimuth;
        speaker.tier = c.tier;
        // A centred speaker mirrors itself. Any other type gets a different mirror type, type + 1,
        // so it is not taken as centred.
        speaker.mirrorType = c.ownMirror ? c.type : c.type + 1;
        EXPECT_EQ (speakerPairOf (speaker), c.pair) << "type " << c.type << " at " << c.azimuth;
    }
}

TEST (SpeakerPairMap, ActivePairsFollowTheLayout)
{
    EXPECT_EQ (activePairsOf (buildSpeakerLayout (AC::stereo())), 0x001u);
    // Mono still sets bit 0 (front) besides bit 1, as the comment notes.
    EXPECT_EQ (activePairsOf (buildSpeakerLayout (AC::mono())), 0x003u); // front is always set
    // 0x10B is pairs 0, 1, 3 and 8, matching the four 5.1 engines.
    EXPECT_EQ (activePairsOf (buildSpeakerLayout (AC::create5point1())), 0x10Bu);
    // 0x1FF means 9.1.6 uses all nine pairs.
    EXPECT_EQ (activePairsOf (buildSpeakerLayout (AC::create9point1point6())), 0x1FFu);
}
