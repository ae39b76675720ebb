// The settings a pair engine plays, built from the parameter cache alone: which pair's values it
// reads, how knob values are scaled and held in range, and how the routing code is read.
#include "processor/PairSettingsOfValues.h"
#include "processor/RoutingCode.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

using namespace vellaris;

namespace
{
/** A parameter cache bound to plain values instead of a processor's parameters. */
struct RawValues
{
    // The bound handed to every bind, wide enough that the values the cases set, such as 900 or 9,
    // lie inside it.
    static constexpr float limit = 1.0e6f;
    // The size is fixed at construction and never changes, so slot pointers handed to the cache
    // stay valid; at() throws if the cache holds more than 1000 values.
    std::vector<std::atomic<float>> storage = std::vector<std::atomic<float>> (1000);
    // Lets set() find the storage behind a given cache entry, since the cache is reached only
    // through its groups.
    std::map<const CachedValue*, std::atomic<float>*> slotOf;
    ParameterValueCache cache;

    // Binds the globals, then each pair's four groups in turn, so every cached value gets its own
    // slot and unset values read as zero.
    RawValues()
    {
        bindAll (cache.globals);
        for (size_t p = 0; p < params::numPairs; ++p)
        {
            bindAll (cache.pairFloats[p]);
            bindAll (cache.pairTiming[p]);
            bindAll (cache.pairSwitches[p]);
            bindAll (cache.pairChoices[p]);
        }
    }

    // The next slot is the count bound so far: if the globals hold 40 values, the first pair float
    // takes slot 40.
    template <typename Group>
    void bindAll (Group& group)
    {
        for (auto& value : group.values)
        {
            auto* slot = &storage.at (slotOf.size());
            slotOf[&value] = slot;
            value.bind (slot, -limit, limit);
        }
    }

    // The index is cast so that enum class members such as PairFloat::mix can pick the value; at()
    // throws for a value that was never bound.
    template <typename Group, typename Index>
    void set (Group& group, Index index, float value)
    {
        slotOf.at (&group.values[static_cast<size_t> (index)])->store (value);
    }
};
} // namespace

TEST (PairSettings, ValuesAreScaledHeldInRangeAndReadFromTheSourcePair)
{
    using twdsp::PairSettings;
    // setUp writes raw values into a fresh cache, sourcePair is the pair pairSettingsOf reads, and
    // check inspects the settings it builds.
    struct Case
    {
        const char* name;
        std::function<void (RawValues&)> setUp;
        int sourcePair;
        std::function<void (const PairSettings&)> check;
    };

    // The returned closure captures by value, so the pair, field and value outlive this call.
    const auto pairFloat = [] (int pair, PairFloat which, float value)
    { return [=] (RawValues& v) { v.set (v.cache.pairFloats[(size_t) pair], which, value); }; };
    const auto pairChoice = [] (int pair, PairChoice which, float value)
    { return [=] (RawValues& v) { v.set (v.cache.pairChoices[(size_t) pair], which, value); }; };

    // Worked cases: shimmer 1.0 gives 0.9 and damping 0.5 gives 0.4; mix set on pair 8 is read
    // when pair 42 is asked for; pre-delay 900 holds at 500.
    const Case cases[] {
        { "shimmer is scaled to 0.9", pairFloat (0, PairFloat::shimmer, 1.0f), 0,
          [] (const PairSettings& s) { EXPECT_FLOAT_EQ (s.shimmer, 0.9f); } },
        { "damping is scaled to 0.8", pairFloat (0, PairFloat::damping, 0.5f), 0,
          [] (const PairSettings& s) { EXPECT_FLOAT_EQ (s.damping, 0.4f); } },
        { "the source pair's values, not pair 0's", pairFloat (4, PairFloat::mix, 0.25f), 4,
          [] (const PairSettings& s) { EXPECT_FLOAT_EQ (s.mix, 0.25f); } },
        { "a source pair past the last reads the last", pairFloat (8, PairFloat::mix, 0.75f), 42,
          [] (const PairSettings& s) { EXPECT_FLOAT_EQ (s.mix, 0.75f); } },
        { "expanse feeds the reverse render too", pairFloat (2, PairFloat::expanse, 7.0f), 2,
          [] (const PairSettings& s) { EXPECT_FLOAT_EQ (s.reverseExpanse, 7.0f); } },
        { "filter path switches at one half", pairFloat (0, PairFloat::filterPath, 0.5f), 0,
          [] (const PairSettings& s) { EXPECT_TRUE (s.filtersAfter); } },
        { "pre-delay holds at 500 ms",
          [] (RawValues& v) { v.set (v.cache.pairTiming[0], PairTiming::predelay, 900.0f); }, 0,
          [] (const PairSettings& s) { EXPECT_FLOAT_EQ (s.predelayMs, 500.0f); } },
        { "drive mode 1 is the tube",
          [] (RawValues& v) { v.set (v.cache.pairTiming[0], PairTiming::driveMode, 1.2f); }, 0,
          [] (const PairSettings& s) { EXPECT_TRUE (s.driveIsTube); } },
        { "a switch below one half is off",
          [] (RawValues& v) { v.set (v.cache.pairSwitches[0], PairSwitch::reverbOn, 0.49f); }, 0,
          [] (const PairSettings& s) { EXPECT_FALSE (s.reverbOn); } },
        { "type 5 is the Reverse type", pairChoice (0, PairChoice::reverbType, 5.0f), 0,
          [] (const PairSettings& s) { EXPECT_TRUE (s.reverseOn); EXPECT_EQ (s.reverbType, twdsp::ReverbType::reverse); } },
        { "types past the last hold at 6 and are not Reverse", pairChoice (0, PairChoice::reverbType, 9.0f), 0,
          [] (const PairSettings& s) { EXPECT_FALSE (s.reverseOn); EXPECT_EQ (s.reverbType, twdsp::ReverbType::bloom); } },
        { "drive band, frequency and slope hold in range",
          [] (RawValues& v)
          {
              // Band 7 holds at 3, frequency choice 5 gives 20 Hz and slope 3 holds at 1.
              v.set (v.cache.pairChoices[0], PairChoice::driveBand, 7.0f);
              v.set (v.cache.pairChoices[0], PairChoice::driveFreq, 5.0f);
              v.set (v.cache.pairChoices[0], PairChoice::driveSlope, 3.0f);
          }, 0,
          [] (const PairSettings& s) { EXPECT_EQ (s.driveBand, 3); EXPECT_FLOAT_EQ (s.driveFreq, 20.0f); EXPECT_EQ (s.driveSlope, 1); } },
        { "character order holds at 5",
          [] (RawValues& v) { v.set (v.cache.globals, GlobalValue::charOrder, 8.0f); }, 3,
          [] (const PairSettings& s) { EXPECT_EQ (s.characterOrder, 5); } },
    };

    // Each case builds its own RawValues, so a value one case sets can't leak into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawValues values;
        c.setUp (values);
        c.check (pairSettingsOf (values.cache, routing::defaultCode, c.sourcePair));
    }
}

// Encodes positions -1 through 3 with both shimmer orders; the position read back is held to 0
// through 2, so -1 reads 0 and 3 reads 2.
TEST (PairSettings, RoutingCodeRoundTripsAndOutOfRangePositionsEndLast)
{
    RawValues values;
    for (const bool shimmerFirst : { false, true })
        for (int position = -1; position <= 3; ++position)
        {
            const int code = routing::encode (position, shimmerFirst);
            const auto settings = pairSettingsOf (values.cache, code, 0);
            EXPECT_EQ (settings.shimmerBeforeReverb, shimmerFirst) << code;
            EXPECT_EQ (settings.characterPosition, std::clamp (position, 0, 2)) << code;
        }

    // A raw code no encode call here produced still reads as the last position.
    EXPECT_EQ (routing::characterPositionOf (15), 2);
}

TEST (PairSettings, LinkedPairsPlayTheLeader)
{
    struct Case
    {
        int pair;
        std::uint32_t mask;
        int leader, source;
    };

    // Pair 3 with its bit set follows leader 1; without its bit, or with leader -1, it plays
    // itself; pairs 12 and -1 come back unchanged even with every bit set.
    for (const auto c : { Case { 3, 0b1000, 1, 1 }, Case { 3, 0b0100, 1, 3 }, Case { 3, 0b1000, -1, 3 },
                          Case { 12, ~0u, 1, 12 }, Case { -1, ~0u, 1, -1 } })
        EXPECT_EQ (sourcePairOf (c.pair, c.mask, c.leader), c.source) << c.pair << " " << c.mask << " " << c.leader;

    RawValues values;
    values.set (values.cache.pairFloats[1], PairFloat::mix, 0.3f);
    // Mask 0b1001 links pairs 0 and 3 to leader 1, so both read pair 1's mix of 0.3 while unlinked
    // pair 2 keeps its own.
    const auto every = settingsOfEveryPair (values.cache, routing::defaultCode, 0b1001, 1);
    EXPECT_FLOAT_EQ (every[0].mix, 0.3f);
    EXPECT_FLOAT_EQ (every[3].mix, 0.3f);
    EXPECT_NE (every[2].mix, 0.3f);
}
