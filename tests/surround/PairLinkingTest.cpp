/*
 * Tests how the processor links speaker pairs and copies settings between them. Each case builds a
 * processor and sets a starting link mask and parameter values. It runs one operation, then checks
 * the new mask and leader, whether linkChangeCount rose by exactly one, the parameters' plain
 * values, and which parameters got a complete host gesture. A GestureRecorder is attached only
 * after setup, so it logs just the operation's gestures. The last two tests check that linking
 * copies every per-pair parameter and that settingsOfEveryPair gives each engine its link leader's
 * settings.
 */
#include "processor/PairSettingsOfValues.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace
{
/** Records the host gestures a processor sends: for each parameter, begin, value, end. */
struct GestureRecorder : juce::AudioProcessorListener
{
    // The listener registers in the constructor and unregisters in the destructor, so a recorder
    // must not outlive its processor and logs only while it exists.
    explicit GestureRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { log (index, "b"); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { log (index, "v"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { log (index, "e"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Appends one letter per callback under the parameter's ID. One full gesture reads "bve"; a
    // second gesture reads "bvebve" and a bare value change reads "v".
    void log (int index, const char* step)
    {
        // The index is mapped back to a hosted parameter so that events are keyed by ID rather
        // than position.
        const auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (processor.getParameters()[index]);
        events[parameter->getParameterID()] += step;
    }

    /** The parameters that received exactly one complete gesture; anything else is reported. */
    std::set<juce::String> gestured() const
    {
        // Every logged ID is returned, even one whose steps fail the check, so the caller's set
        // comparison and the per-ID EXPECT each report their own mismatch.
        std::set<juce::String> ids;
        for (const auto& [id, steps] : events)
        {
            EXPECT_EQ (steps, "bve") << id;
            ids.insert (id);
        }
        return ids;
    }

    juce::AudioProcessor& processor;
    // Keyed by parameter ID; an ID appears only if at least one callback arrived for it.
    std::map<juce::String, juce::String> events;
};

using Values = std::vector<std::pair<const char*, float>>;

// Converts the parameter's 0..1 value back into its own range, so cases compare values such as 120
// for a predelay directly.
float plainValue (VellarisProcessor& processor, const char* id)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// One linking scenario. The masks hold one bit per pair, with bit n for pair n, so 511 means all
// nine pairs are linked. counted says whether linkChangeCount should rise by one. values are the
// expected plain values, and gestures are the IDs that must each get exactly one "bve".
struct LinkCase
{
    const char* what;
    std::uint32_t startMask;
    Values startValues;
    std::function<void (VellarisProcessor&)> action;
    std::uint32_t mask;
    int leader;
    bool counted;
    Values values;
    std::set<juce::String> gestures;
};
/** What the processor hands its engines before the next block. */
twdsp::SurroundEngine::SettingsOfPairs settingsOf (const VellarisProcessor& processor)
{
    // Combines the parameter values with the routing code, link mask and leader into the per-pair
    // settings.
    return vellaris::settingsOfEveryPair (processor.getParameterValues(), processor.getRoutingCode(),
                                          processor.getLinkMask(), processor.getLinkLeader());
}
} // namespace

TEST (PairLinking, OperationsSetMaskLeaderParametersAndGestures)
{
    // Read from a fresh processor, so the cases that link or unlink every pair can expect pair 0's
    // default mix to have been copied in.
    const float defaultMix = plainValue (*std::make_unique<VellarisProcessor>(), "mix");
    // In every case with a non-empty mask, the expected leader is the lowest set bit: 0b0110 gives
    // 1, 0b1100 gives 2 and 0b0010 gives 1. Pair 0 uses unprefixed IDs, and pairs 1, 2, 3, 5, 7
    // and 8 use the centre_, side_, rear_, topfront_, toprear_ and lfe_ prefixes.
    const LinkCase cases[] {
        { "linking pair 3 to the link of pairs 1 and 2 copies the leader's settings into it", 0b0110,
          { { "centre_mix", 0.5f }, { "side_mix", 0.5f }, { "rear_mix", 0.2f }, { "centre_predelay", 120.0f },
            { "side_predelay", 120.0f } },
          [] (VellarisProcessor& p) { p.setPairLinked (3, true); }, 0b1110, 1, true,
          { { "rear_mix", 0.5f }, { "rear_predelay", 120.0f }, { "centre_mix", 0.5f }, { "pairs_linked", 0.0f } },
          { "rear_mix", "rear_predelay" } },
        { "a pair leaving the link keeps the leader's settings", 0b1110,
          { { "centre_mix", 0.5f }, { "side_mix", 0.3f }, { "rear_mix", 0.5f } },
          [] (VellarisProcessor& p) { p.setPairLinked (2, false); }, 0b1010, 1, true,
          { { "side_mix", 0.5f }, { "centre_mix", 0.5f } }, { "side_mix" } },
        { "the leader leaving hands the lead to the next pair", 0b0011,
          { { "reverb_type", 2.0f }, { "centre_reverb_type", 0.0f } },
          [] (VellarisProcessor& p) { p.setPairLinked (0, false); }, 0b0010, 1, true,
          { { "centre_reverb_type", 2.0f }, { "reverb_type", 2.0f } }, { "centre_reverb_type" } },
        { "unlinking every pair refreshes them from the leader, keeps it and turns pairs_linked off", 511,
          { { "wide_mix", 0.9f } }, [] (VellarisProcessor& p) { p.setLinkMask (0); }, 0, 0, true,
          { { "wide_mix", defaultMix }, { "pairs_linked", 0.0f } }, { "wide_mix", "pairs_linked" } },
        { "linking every pair turns pairs_linked on", 0b0001, { { "lfe_mix", 0.9f } },
          [] (VellarisProcessor& p) { p.setLinkMask (511); }, 511, 0, true,
          { { "lfe_mix", defaultMix }, { "pairs_linked", 1.0f } },
          { "lfe_mix", "pairs_linked" } },
        { "pairs_linked already off gets no gesture", 0b0011, {},
          [] (VellarisProcessor& p) { p.setPairLinked (5, true); }, 0b100011, 0, true, { { "pairs_linked", 0.0f } },
          {} },
        { "an empty link has no leader to copy from", 0, { { "wide_mix", 0.9f } },
          [] (VellarisProcessor& p) { p.setPairLinked (4, true); }, 0b10000, 4, true, { { "wide_mix", 0.9f } }, {} },
        { "pair 9 is refused", 511, {}, [] (VellarisProcessor& p) { p.setPairLinked (9, true); }, 511, 0, false,
          { { "pairs_linked", 1.0f } }, {} },
        { "a negative pair is refused", 0b0011, {}, [] (VellarisProcessor& p) { p.setPairLinked (-1, false); },
          0b0011, 0, false, {}, {} },
        { "bits above the nine pairs mean nothing", 0b0001, {}, [] (VellarisProcessor& p) { p.setLinkMask (0x201); },
          0b0001, 0, false, {}, {} },
        { "setting the mask silently moves only mask and leader", 511, { { "side_mix", 0.3f } },
          [] (VellarisProcessor& p) { p.setLinkMaskSilently (0b1100); }, 0b1100, 2, false,
          { { "side_mix", 0.3f }, { "pairs_linked", 1.0f } }, {} },
        { "copying a pair's settings", 511, { { "side_mix", 0.3f }, { "side_reverb_on", 0.0f } },
          [] (VellarisProcessor& p) { p.copyPairSettings (2, 5); }, 511, 0, false,
          { { "topfront_mix", 0.3f }, { "topfront_reverb_on", 0.0f }, { "side_mix", 0.3f } },
          { "topfront_mix", "topfront_reverb_on" } },
        { "copying onto itself or outside the pairs does nothing", 511, { { "side_mix", 0.3f } },
          [] (VellarisProcessor& p)
          {
              // Copying a pair onto itself is expected to change nothing.
              p.copyPairSettings (2, 2);
              // A negative source pair is expected to change nothing.
              p.copyPairSettings (-1, 2);
              // A destination past the nine pairs is expected to change nothing.
              p.copyPairSettings (2, 9);
              // PairCopy takes source then destination; here the destination is negative.
              VellarisProcessor::PairCopy { p, 2, -3 }.copyParamBetween ("mix");
          },
          511, 0, false, {}, {} },
        { "copying one parameter between pairs", 511, { { "rear_drive", 0.7f } },
          [] (VellarisProcessor& p) { VellarisProcessor::PairCopy { p, 3, 0 }.copyParamBetween ("drive"); }, 511, 0,
          false, { { "drive", 0.7f } }, { "drive" } },
    };

    // Each case gets a fresh processor, so no state carries over between cases.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VellarisProcessor processor;
        // The mask is set silently, and pairs_linked is made to match it (1 only when all nine
        // pairs are linked), so setup copies no settings.
        processor.setLinkMaskSilently (c.startMask);
        processor.setParamValueIfDifferent ("pairs_linked", c.startMask == 511 ? 1.0f : 0.0f);
        for (const auto& [id, value] : c.startValues)
            processor.setParamValueIfDifferent (id, value);

        // Read before the action, so setup changes are not counted.
        const int count = processor.linkChangeCount.load();
        // Created after setup, so only the action's gestures are logged.
        GestureRecorder recorder (processor);
        c.action (processor);

        EXPECT_EQ (processor.getLinkMask(), c.mask);
        EXPECT_EQ (processor.getLinkLeader(), c.leader);
        EXPECT_EQ (processor.linkChangeCount.load() - count, c.counted ? 1 : 0);
        for (const auto& [id, value] : c.values)
            EXPECT_NEAR (plainValue (processor, id), value, 1e-3f) << id;
        // gestured also checks each logged ID saw exactly one begin, value and end.
        EXPECT_EQ (recorder.gestured(), c.gestures);
    }
}

TEST (PairLinking, LinkedPairsCopyEveryPerPairParameter)
{
    VellarisProcessor processor;
    // Starts with pairs 0 and 1 linked. The silent switch below then leaves pair 1 leading alone
    // without copying anything.
    processor.setLinkMask (0b0011);
    const Values leaderValues { { "centre_mix", 0.3f }, { "centre_hpf_freq", 250.0f }, { "centre_output_gain", 0.5f },
                                { "centre_drive_mode", 1.0f }, { "centre_character_on", 0.0f },
                                { "centre_drive_slope", 1.0f }, { "centre_drive_freq", 3000.0f } };
    // Pair 1 (centre) becomes the leader as the only set bit.
    processor.setLinkMaskSilently (0b0010);
    for (const auto& [id, value] : leaderValues)
        processor.setParamValueIfDifferent (id, value);

    GestureRecorder recorder (processor);
    // Linking pair 7 (toprear) should copy each centre_ value to the matching toprear_ parameter.
    processor.setPairLinked (7, true);

    for (const auto& [id, value] : leaderValues)
    {
        const auto toprearId = juce::String (id).replace ("centre_", "toprear_");
        EXPECT_NEAR (plainValue (processor, toprearId.toRawUTF8()), value, 1e-3f) << toprearId;
        EXPECT_EQ (recorder.events.count (toprearId), 1u) << toprearId;
    }
    // Equal sizes show no parameter outside the toprear copies was touched, not even pairs_linked.
    EXPECT_EQ (recorder.events.size(), leaderValues.size());
}

// For 5.1 the four engines play pairs 0, 1, 8 and 3. Engines whose pair is in the mask take the
// leader's mix, and the others keep their own.
TEST (PairLinking, EnginesPlayTheirSourcePair)
{
    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout layouts;
    layouts.inputBuses.add (juce::AudioChannelSet::stereo());
    layouts.outputBuses.add (juce::AudioChannelSet::create5point1());
    ASSERT_TRUE (processor.setBusesLayout (layouts));
    // Preparing gives the engine the 5.1 layout, so there are four engines to inspect.
    processor.prepareToPlay (48000.0, 256);

    processor.setParamValueIfDifferent ("mix", 0.25f);
    processor.setLinkMaskSilently (0b1111); // rear (engine 3) still follows the front
    processor.setParamValueIfDifferent ("centre_mix", 0.5f);
    processor.setParamValueIfDifferent ("rear_mix", 0.75f);
    processor.setParamValueIfDifferent ("lfe_mix", 0.125f);

    auto& engine = processor.getSurroundEngine();
    // Settings are pushed by hand instead of by running a block.
    engine.setSettings (settingsOf (processor));

    ASSERT_EQ (engine.getEngineCount(), 4);
    EXPECT_FLOAT_EQ (engine.getEngine (0).mix, 0.25f); // front
    EXPECT_FLOAT_EQ (engine.getEngine (1).mix, 0.25f); // centre, linked
    EXPECT_FLOAT_EQ (engine.getEngine (2).mix, 0.125f); // lfe, on its own
    EXPECT_FLOAT_EQ (engine.getEngine (3).mix, 0.25f); // rear, linked

    // With mask 0b0110, pair 0 and pair 3 are unlinked and use their own mix, while pair 1 leads
    // with 0.5.
    processor.setLinkMaskSilently (0b0110); // leader 1
    engine.setSettings (settingsOf (processor));
    EXPECT_FLOAT_EQ (engine.getEngine (0).mix, 0.25f);
    EXPECT_FLOAT_EQ (engine.getEngine (1).mix, 0.5f);
    EXPECT_FLOAT_EQ (engine.getEngine (3).mix, 0.75f);
}
