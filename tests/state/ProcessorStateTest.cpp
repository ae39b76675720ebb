/*
 * Checks the processor's own save and load calls: a saved block carries every parameter and every
 * non-parameter field into a fresh instance. A good load raises the link, UI and monitor change
 * counters by exactly one each, sets resetRequested and logs one line. A block that cannot be read
 * leaves fields, counters and the next save exactly as they were. The helpers snapshot a save, the
 * newest log text and the three counters, so each test compares state before and after one
 * setStateInformation call.
 */
#include "StateTestSupport.h"

using namespace vellaris::test;

namespace
{
// Returning the block by value lets a test compare two saves with == or pass one straight back
// into setStateInformation.
juce::MemoryBlock saveState (VellarisProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The round-trip test expects exactly these values back; monitorSolo sets only its top 16 of 64
// bits, so it survives only if the full width is kept.
void changeEveryField (VellarisProcessor& p)
{
    p.hissEnabled = true;
    p.presetIndex = 33;
    p.setUserPresetName ("Late Hall");
    p.autoGainEnabled = true;
    p.ascendDescendLinked = true;
    p.editorWidth = 1400;
    p.editorHeight = 900;
    p.lowerPanel = 1;
    p.modView = 1;
    p.linkMask = 0x1F4;
    p.surroundPair = 5;
    p.monitor.monitorMute = 0x30;
    p.monitor.monitorSolo = 0xFFFF000000000000ull;
}

/** The newest line of the instance's log, without its time stamp. */
juce::String lastLogText (VellarisProcessor& p)
{
    // Each stored line starts with a time stamp ended by two spaces, so everything after the first
    // double space is the message; an empty log gives an empty string.
    const auto lines = p.getDiagnostics().copyLogRing();
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1].fromFirstOccurrenceOf ("  ", false, false);
}

// The defaulted == lets the garbage test assert that all three counters stayed put in one
// comparison.
struct Counters
{
    int link, ui, monitor;
    bool operator== (const Counters&) const = default;
};

Counters countersOf (VellarisProcessor& p)
{
    // Each counter is read with load(), giving a plain int snapshot to compare later.
    return { p.linkChangeCount.load(), p.uiStateChangeCount.load(), p.monitor.monitorChangeCount.load() };
}
} // namespace

TEST (ProcessorState, EveryParameterAndFieldSurvivesARoundTripIntoAFreshInstance)
{
    VellarisProcessor original;
    // A fixed seed makes the random parameter values the same on every run.
    juce::Random random (5);
    for (auto* p : original.getParameters())
        p->setValueNotifyingHost (random.nextFloat());
    changeEveryField (original);

    const auto block = saveState (original);

    VellarisProcessor fresh;
    // Taken after construction, so only the change from setStateInformation is measured below.
    const auto before = countersOf (fresh);
    fresh.setStateInformation (block.getData(), (int) block.getSize());

    const auto expected = parameterValues (original);
    const auto actual = parameterValues (fresh);
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-5f * std::max (1.0f, std::abs (value))) << id;

    EXPECT_TRUE (fresh.hissEnabled);
    EXPECT_EQ (fresh.presetIndex, 33);
    EXPECT_EQ (fresh.getUserPresetName(), "Late Hall");
    EXPECT_TRUE (fresh.autoGainEnabled);
    EXPECT_TRUE (fresh.ascendDescendLinked);
    EXPECT_EQ (fresh.editorWidth, 1400);
    EXPECT_EQ (fresh.editorHeight, 900);
    EXPECT_EQ (fresh.lowerPanel, 1);
    EXPECT_EQ (fresh.modView, 1);
    EXPECT_EQ (fresh.linkMask, 0x1F4u);
    // The leader is not set directly but comes back as 2; bit 2 is the lowest set bit of 0x1F4.
    EXPECT_EQ (fresh.getLinkLeader(), 2);
    EXPECT_EQ (fresh.surroundPair, 5);
    EXPECT_EQ (fresh.monitor.monitorMute, 0x30u);
    EXPECT_EQ (fresh.monitor.monitorSolo, 0xFFFF000000000000ull);

    const auto after = countersOf (fresh);
    // Exactly one increment each: a load notifies the link, UI and monitor listeners once, not
    // once per field.
    EXPECT_EQ (after.link, before.link + 1);
    EXPECT_EQ (after.ui, before.ui + 1);
    EXPECT_EQ (after.monitor, before.monitor + 1);
    EXPECT_TRUE (fresh.resetRequested);
    // The success line carries the block's byte count and the root tag that was found.
    EXPECT_EQ (lastLogText (fresh), "state loaded: " + juce::String (block.getSize()) + " bytes, <VellarisParameters>");

    // Saving again gives the same attributes and values.
    auto first = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // Attributes are looked up by name from the first save, so their order may differ; the count
    // check above makes sure none was added or lost.
    const auto again = saveState (fresh);
    auto second = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_EQ (first->getNumAttributes(), second->getNumAttributes());
    for (int i = 0; i < first->getNumAttributes(); ++i)
        EXPECT_EQ (first->getAttributeValue (i), second->getStringAttribute (first->getAttributeName (i)))
            << first->getAttributeName (i);
}

TEST (ProcessorState, ALinkMaskOfNoPairsKeepsTheLeader)
{
    VellarisProcessor p;
    p.linkMask = 0x0C;
    // saveState runs twice here, but both calls save the same unchanged state, so data and size
    // agree.
    p.setStateInformation (saveState (p).getData(), (int) saveState (p).getSize());
    // 0x0C has bits 2 and 3 set, and the leader read back is 2.
    EXPECT_EQ (p.getLinkLeader(), 2);

    // With no pair linked at all the leader read back stays 2 instead of being cleared.
    p.linkMask = 0;
    const auto block = saveState (p);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.linkMask, 0u);
    EXPECT_EQ (p.getLinkLeader(), 2);
}

TEST (ProcessorState, GarbageChangesNothing)
{
    VellarisProcessor p;
    changeEveryField (p);
    setValue (p.getParameterTree(), "mix", 0.77f);
    const auto saved = saveState (p);
    const auto counters = countersOf (p);

    // Sixteen characters plus the literal's terminating null make the 17 bytes passed on.
    const char garbage[17] = "\x13\x88VC2!garbage\xff\x01";
    p.setStateInformation (garbage, 17);

    EXPECT_EQ (lastLogText (p), "state NOT loaded: 17 bytes, not readable");
    // A refused block must not ask for a reset.
    EXPECT_FALSE (p.resetRequested);
    EXPECT_EQ (countersOf (p), counters);
    // The save taken afterwards equals the one before, so no field or parameter moved.
    EXPECT_EQ (saveState (p), saved);
}

TEST (ProcessorState, EveryNormalisedValueComesBackExactly)
{
    // A host reads back after reopening a project what it read before saving; for a float that
    // is the very value it sent, though the value in units snaps to the step (19.65 s of Expanse
    // for 0.69999999).
    for (int seed = 1; seed <= 10; ++seed)
    {
        VellarisProcessor original;
        juce::Random random (seed);
        std::vector<float> sent;
        for (auto* p : original.getParameters())
        {
            sent.push_back (random.nextFloat());
            p->setValueNotifyingHost (sent.back());
        }

        const auto block = saveState (original);
        VellarisProcessor fresh;
        fresh.setStateInformation (block.getData(), (int) block.getSize());

        int differing = 0;
        for (size_t i = 0; i < sent.size(); ++i)
        {
            auto* before = original.getParameters()[(int) i];
            auto* after = fresh.getParameters()[(int) i];
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (before)->getParameterID();
            const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (before) != nullptr;

            // For float parameters the value read right after setting must equal what was sent;
            // differing is reset per seed, so at most five failures are reported for each seed.
            if (isFloat && before->getValue() != sent[i] && ++differing <= 5)
                ADD_FAILURE() << "seed " << seed << ": " << id << " sent " << juce::String (sent[i], 9) << ", reads "
                              << juce::String (before->getValue(), 9);

            // Every parameter, float or not, must read the same normalised value in the fresh
            // instance as in the original.
            if (before->getValue() != after->getValue() && ++differing <= 5)
                ADD_FAILURE() << "seed " << seed << ": " << id << " " << juce::String (before->getValue(), 9) << " -> "
                              << juce::String (after->getValue(), 9);
        }
    }
}
