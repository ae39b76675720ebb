// The timer's pushes to the page, with a recorder in place of the browser: which events go, in
// what order and with what payload, and how stale meters are cleared.
#include "editor/PageStatePusher.h"
#include "processor/VellarisProcessor.h"

#include "PageJson.h"

#include <gtest/gtest.h>

using namespace vellaris::editor;
using pagejson::propertyNames;
using pagejson::throughJson;

namespace
{
// Stands in for the browser: it records every event the pusher emits, in call order, so names()
// shows which events went and in what order, and payloadOf() shows what the page would read.
struct RecordingSink : PageEventSink
{
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload) override
    {
        // Kept as the page would receive it.
        events.push_back ({ eventId.toString(), throughJson (payload) });
    }

    // Returns the names in emission order with repeats kept; joined with commas, this compares
    // both the set of events and their order, and an empty sink yields an empty string.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& e : events)
            result.add (e.first);
        return result;
    }

    // Finds the first event of that name. When there is none, it records a non-fatal gtest failure
    // and returns a void var, so the calling test goes on and its later checks on that var fail
    // too.
    juce::var payloadOf (const juce::String& name) const
    {
        for (const auto& e : events)
            if (e.first == name)
                return e.second;
        ADD_FAILURE() << "no event " << name;
        return {};
    }

    std::vector<std::pair<juce::String, juce::var>> events;
};

// Changes the target only through the host's path: a separate processor is altered by the lambda,
// saved with getStateInformation and loaded into the target with setStateInformation. An empty
// lambda still performs a full restore of default state, and the tests below expect a restore to
// show up on the next tick as state events.
void restoreState (VellarisProcessor& processor, std::function<void (VellarisProcessor&)> change)
{
    VellarisProcessor source;
    change (source);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Writes one level into every meter the payload draws on: the six level meters, every band energy
// and spectrum bin, and every monitor channel level. The final increment of processCallCount marks
// that an audio block ran, so meters filled here count as fresh.
void fillMeters (VellarisProcessor& processor, float level)
{
    auto& m = processor.meters;
    for (auto* value : { &m.inRms, &m.outRms, &m.inL, &m.inR, &m.outL, &m.outR })
        value->store (level);
    for (auto& band : m.bandEnergy)
        band.store (level);
    for (auto& band : m.spectrum)
        band.store (level);
    for (auto& channel : processor.monitor.channelLevels)
        channel.store (level);
    ++processor.processCallCount;
}

// Checks a received meters payload against one level: the nine scalar keys, every spectrum bin,
// and the channel levels only when a "ch" array was sent. Exact comparison works because the
// levels checked, 0.0 and 0.5, are exact in both float and double.
bool metersAllAt (const juce::var& meters, double level)
{
    for (auto* key : { "inRms", "outRms", "inL", "inR", "outL", "outR", "bass", "mid", "high" })
        if ((double) meters[key] != level)
            return false;
    for (const auto& band : *meters["spectrum"].getArray())
        if ((double) band != level)
            return false;
    if (meters.hasProperty ("ch"))
        for (const auto& channel : *meters["ch"].getArray())
            if ((double) channel != level)
                return false;
    return true;
}
} // namespace

// Each case fills every meter with 0.25, then sets band 2 to 0.5 and channel 5 to 0.75, so the
// payload shows where each source lands: band 2 as "high", channel 5 as ch[5]. One or two outputs
// send no "ch"; six and sixteen send one entry per output; 22 outputs are capped at 16 entries.
TEST (PageStatePusher, MetersCarryTheirValuesInOrderAndChannelsOnlyBeyondStereo)
{
    const struct
    {
        int outputChannels, expectedChannels;
    } cases[] = { { 1, 0 }, { 2, 0 }, { 6, 6 }, { 16, 16 }, { 22, 16 } };

    for (const auto& c : cases)
    {
        VellarisProcessor processor;
        fillMeters (processor, 0.25f);
        processor.meters.bandEnergy[2] = 0.5f;
        processor.monitor.channelLevels[5] = 0.75f;
        processor.outputChannelCount = c.outputChannels;

        // The second argument supplies the preset index for uiState; returning 0 keeps it fixed
        // here.
        PageStatePusher pusher (processor, [] { return 0; });
        RecordingSink sink;
        // true means the window is showing; 1000 is the millisecond clock by which the pusher ages
        // the meters.
        pusher.tick (true, 1000, sink);

        // A fresh processor that was never restored has no state changes, so meters is the only
        // event on the first tick.
        ASSERT_EQ (sink.names().joinIntoString (","), "meters");
        const auto meters = sink.payloadOf ("meters");
        EXPECT_EQ (propertyNames (meters).joinIntoString (","),
                   c.expectedChannels > 0 ? "inRms,outRms,inL,inR,outL,outR,bass,mid,high,spectrum,ch"
                                          : "inRms,outRms,inL,inR,outL,outR,bass,mid,high,spectrum")
            << c.outputChannels;
        EXPECT_EQ (meters["spectrum"].size(), 60);
        EXPECT_DOUBLE_EQ ((double) meters["high"], 0.5);
        EXPECT_DOUBLE_EQ ((double) meters["inL"], 0.25);
        if (c.expectedChannels > 0)
        {
            EXPECT_EQ (meters["ch"].size(), c.expectedChannels) << c.outputChannels;
            EXPECT_DOUBLE_EQ ((double) meters["ch"][5], 0.75);
        }
    }
}

// Meters whose processCallCount has not moved for more than 300 ms are cleared in the processor
// itself and sent once as zeros. Worked through the wrap: start is 0xFFFFFF00, so start + 301 is
// 45 on the 32-bit counter, and 45 - start is still 301 as an unsigned difference; start + 300 is
// exactly 300 and is not yet cleared. After the block at +416 the age restarts: +700 is 284 ms
// later, and +717 is 301 ms later and clears.
TEST (PageStatePusher, MetersTurnToZeroOnceAudioStopsAndFreshOnceItResumes)
{
    VellarisProcessor processor;
    // Six outputs, so the payload also carries "ch" and the monitor's channel levels are part of
    // what gets cleared.
    processor.outputChannelCount = 6;
    // This fill bumps processCallCount before the pusher is made; the first tick takes that count
    // as its baseline.
    fillMeters (processor, 0.5f);
    PageStatePusher pusher (processor, [] { return 0; });

    // Times just below the counter's wrap: the age is an unsigned difference.
    const juce::uint32 start = 0xFFFFFF00u;
    const struct
    {
        juce::uint32 at;
        bool audioRuns;
        double expectedLevel;
        bool sent;
    } ticks[] = {
        { start, false, 0.5, true },         // the first tick records sequence and time
        { start + 16, false, 0.5, false },
        { start + 300, false, 0.5, false },  // not yet older than 300 ms
        { start + 301, false, 0.0, true },   // across the wrap of the counter
        { start + 400, false, 0.0, false },  // cleared again on every tick, sent once
        { start + 416, true, 0.5, true },    // a block has run: fresh values, not cleared
        { start + 700, false, 0.5, false },
        { start + 717, false, 0.0, true },
    };
    for (const auto& t : ticks)
    {
        if (t.audioRuns)
            fillMeters (processor, 0.5f);
        RecordingSink sink;
        pusher.tick (true, t.at, sink);
        // Read from the processor, not the payload: clearing overwrites the stored meters
        // themselves, and the monitor's channel 3 with them.
        EXPECT_DOUBLE_EQ ((double) processor.meters.outL.load(), t.expectedLevel) << (t.at - start);
        EXPECT_DOUBLE_EQ ((double) processor.monitor.channelLevels[3].load(), t.expectedLevel) << (t.at - start);
        // Zeros are sent only on the tick that clears; later clearings give the same payload and
        // send nothing.
        EXPECT_EQ (sink.names().contains ("meters"), t.sent) << (t.at - start);
        if (t.sent)
            EXPECT_TRUE (metersAllAt (sink.payloadOf ("meters"), t.expectedLevel)) << (t.at - start);
    }
}

// In every case fillMeters bumps processCallCount on each tick, so the meters never go stale and
// only the change filter decides what is sent. An unchanged, non-silent payload is not sent at
// 1500, 484 ms after the send at 1016, but is sent at 1516, 500 ms after it; silence is never
// refreshed, even 8 s later. Levels at or below -60 dB (amplitude 0.001) count as one floor, so
// 0.0009 goes but the 0.0005 after it does not. Each tick is compared with the last values sent:
// one 0.03 dB step stays back, and two steps add up to 0.06 dB and go.
TEST (PageStatePusher, MetersGoOnlyWhenThePageWouldShowTheChange)
{
    // Levels move the bars (nothing at or below -60 dB); band energies and the spectrum feed the
    // nebula. Each tick sets every level to `level` and every band to `band`.
    struct Tick
    {
        juce::uint32 at;
        float level, band;
        bool sent;
        // By default each tick has a showing window and a stereo layout, so only the cases that
        // change these test hiding or channels.
        bool showing = true;
        int outputChannels = 2;
    };
    // About 0.99655 in amplitude; by comparison, the jitter case's factor of 1.001 is under 0.01
    // dB.
    const float drift = std::pow (10.0f, -0.03f / 20.0f); // 0.03 dB down
    const struct
    {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        { "silence is sent once and then no more",
          { { 1000, 0.0f, 0.0f, true }, { 1016, 0.0f, 0.0f, false }, { 2000, 0.0f, 0.0f, false }, { 9000, 0.0f, 0.0f, false } } },
        { "moving meters go every tick",
          { { 1000, 0.5f, 0.5f, true }, { 1016, 0.4f, 0.4f, true }, { 1032, 0.3f, 0.3f, true }, { 1048, 0.6f, 0.6f, true } } },
        { "a peak after silence goes at once, a held peak again only to refresh",
          { { 1000, 0.0f, 0.0f, true }, { 1016, 1.0f, 0.0f, true }, { 1032, 1.0f, 0.0f, false },
            { 1500, 1.0f, 0.0f, false }, { 1516, 1.0f, 0.0f, true }, { 1532, 1.0f, 0.0f, false } } },
        { "a level falling to the floor goes until it gets there",
          { { 1000, 0.01f, 0.01f, true }, { 1016, 0.005f, 0.005f, true }, { 1032, 0.0009f, 0.0009f, true },
            { 1048, 0.0005f, 0.0005f, false }, { 3000, 0.0f, 0.0f, false } } },
        { "bands moving under steady levels go",
          { { 1000, 0.5f, 0.5f, true }, { 1016, 0.5f, 0.45f, true }, { 1032, 0.5f, 0.45f, false } } },
        { "jitter the page cannot show is not sent",
          { { 1000, 0.5f, 0.5f, true }, { 1016, 0.5f * 1.001f, 0.5004f, false }, { 1032, 0.5f, 0.5f, false } } },
        { "a slow drift goes once it adds up",
          { { 1000, 0.5f, 0.5f, true }, { 1016, 0.5f * drift, 0.5f, false }, { 1032, 0.5f * drift * drift, 0.5f, true } } },
        { "a shown-again window gets the meters it missed",
          { { 1000, 0.5f, 0.5f, true }, { 1016, 0.5f, 0.5f, false, false }, { 1032, 0.5f, 0.5f, true } } },
        { "a window shown again in silence is told so once",
          { { 1000, 0.0f, 0.0f, true }, { 1016, 0.0f, 0.0f, false, false }, { 1032, 0.0f, 0.0f, true }, { 1048, 0.0f, 0.0f, false } } },
        { "a layout beyond stereo brings channel levels",
          { { 1000, 0.5f, 0.5f, true }, { 1016, 0.5f, 0.5f, true, true, 6 }, { 1032, 0.5f, 0.5f, false, true, 6 } } },
    };

    for (const auto& c : cases)
    {
        VellarisProcessor processor;
        PageStatePusher pusher (processor, [] { return 0; });
        for (const auto& t : c.ticks)
        {
            // fillMeters sets the levels and bumps processCallCount; the bands and the spectrum
            // are then overwritten with the tick's own band value.
            fillMeters (processor, t.level);
            for (auto& band : processor.meters.bandEnergy)
                band.store (t.band);
            for (auto& band : processor.meters.spectrum)
                band.store (t.band);
            processor.outputChannelCount = t.outputChannels;

            RecordingSink sink;
            pusher.tick (t.showing, t.at, sink);
            EXPECT_EQ (sink.names().contains ("meters"), t.sent) << c.name << " at " << t.at;
            if (t.sent)
                EXPECT_EQ ((float) (double) sink.payloadOf ("meters")["outR"], t.level) << c.name << " at " << t.at;
        }
    }
}

// processCallCount is still 0, so the very first tick already clears and sends zeros, without the
// 300 ms wait.
TEST (PageStatePusher, MetersOfAProcessorThatNeverRanAreClearedAtOnce)
{
    VellarisProcessor processor;
    processor.meters.outL = 0.5f;
    PageStatePusher pusher (processor, [] { return 0; });
    RecordingSink sink;
    pusher.tick (true, 5000, sink);
    EXPECT_TRUE (metersAllAt (sink.payloadOf ("meters"), 0.0));
}

// A hidden window gets no meters at all, yet state changes still go. The restore and the
// prepareToPlay after it arrive together on the next tick in a fixed order, with surroundLayout
// first even though prepareToPlay came last.
TEST (PageStatePusher, AHiddenWindowGetsNoMetersButEveryStateChange)
{
    VellarisProcessor processor;
    PageStatePusher pusher (processor, [] { return 0; });

    RecordingSink quiet;
    pusher.tick (false, 1000, quiet);
    EXPECT_TRUE (quiet.events.empty());

    restoreState (processor, [] (VellarisProcessor& p) { p.autoGainEnabled = true; });
    processor.prepareToPlay (48000.0, 256);

    RecordingSink sink;
    pusher.tick (false, 1016, sink);
    EXPECT_EQ (sink.names().joinIntoString (","), "surroundLayout,channelMonitor,linkMask,uiState");
}

TEST (PageStatePusher, EachChangeIsSentOnceInOrderWithItsPayload)
{
    VellarisProcessor processor;
    int presetIndex = 12;
    // Captured by reference, so the pusher reads presetIndex on each tick; the value 12 shows that
    // it comes from this callback and not from the processor.
    PageStatePusher pusher (processor, [&] { return presetIndex; });

    // Two restores between ticks: one event each.
    restoreState (processor, [] (VellarisProcessor&) {});
    restoreState (processor, [] (VellarisProcessor& p)
                  {
                      p.ascendDescendLinked = true;
                      p.modView = 1;
                      p.surroundPair = 4;
                      p.monitor.monitorSolo = (1u << juce::AudioChannelSet::left) | (1u << juce::AudioChannelSet::centre);
                  });
    // Set after both restores, so the single linkMask event carries this later value.
    processor.setLinkMask (0x1F7u);

    RecordingSink sink;
    pusher.tick (true, 1000, sink);
    // The restores and the mask change collapse into one event per kind, sent after meters.
    EXPECT_EQ (sink.names().joinIntoString (","), "meters,channelMonitor,linkMask,uiState");

    const auto monitor = sink.payloadOf ("channelMonitor");
    EXPECT_EQ (propertyNames (monitor).joinIntoString (","), "mute,solo");
    EXPECT_EQ (monitor["mute"].size(), 0);
    ASSERT_EQ (monitor["solo"].size(), 2);
    // The solo bits for left and centre come out as the channel names "L" and "C".
    EXPECT_EQ (monitor["solo"][0].toString(), "L");
    EXPECT_EQ (monitor["solo"][1].toString(), "C");

    EXPECT_EQ ((int) sink.payloadOf ("linkMask"), 0x1F7);

    const auto ui = sink.payloadOf ("uiState");
    EXPECT_EQ (propertyNames (ui).joinIntoString (","), "autoGainEnabled,ascendDescendLinked,presetIndex,modView,surroundPair");
    // The second restore's source never set autoGainEnabled, so the restored state carries its
    // default, false.
    EXPECT_FALSE ((bool) ui["autoGainEnabled"]);
    EXPECT_TRUE ((bool) ui["ascendDescendLinked"]);
    EXPECT_EQ ((int) ui["presetIndex"], 12);
    EXPECT_EQ ((int) ui["modView"], 1);
    EXPECT_EQ ((int) ui["surroundPair"], 4);

    // The meters, silent since the processor never ran, are not sent again.
    RecordingSink next;
    pusher.tick (true, 1016, next);
    // Nothing changed and the silent meters were already sent, so this tick is empty.
    EXPECT_TRUE (next.events.empty());

    // Preparing changes only the speaker layout, which is sent as the processor's own layout JSON
    // string.
    processor.prepareToPlay (48000.0, 256);
    RecordingSink afterPrepare;
    pusher.tick (true, 1032, afterPrepare);
    EXPECT_EQ (afterPrepare.names().joinIntoString (","), "surroundLayout");
    const auto layout = afterPrepare.payloadOf ("surroundLayout");
    ASSERT_TRUE (layout.isString());
    EXPECT_EQ (layout.toString(), processor.getSpeakerLayoutJson());
}

// A fresh processor's first hidden tick sends nothing; a processor restored before the pusher was
// made sends only channelMonitor, with empty mute and solo lists.
TEST (PageStatePusher, TheFirstTickSendsTheMonitorOnlyAfterARestore)
{
    VellarisProcessor fresh;
    PageStatePusher freshPusher (fresh, [] { return 0; });
    RecordingSink freshSink;
    freshPusher.tick (false, 1000, freshSink);
    EXPECT_TRUE (freshSink.events.empty());

    // Restored before the editor opened: layout, link and interface state reach the page with its
    // initialisation data, the monitor once more with the first tick.
    VellarisProcessor restored;
    restoreState (restored, [] (VellarisProcessor&) {});
    PageStatePusher pusher (restored, [] { return 0; });
    RecordingSink sink;
    pusher.tick (false, 1000, sink);
    EXPECT_EQ (sink.names().joinIntoString (","), "channelMonitor");
    EXPECT_EQ (sink.payloadOf ("channelMonitor")["mute"].size(), 0);
    EXPECT_EQ (sink.payloadOf ("channelMonitor")["solo"].size(), 0);
}

// The fields are written directly and both change counters are bumped by hand, so this hidden tick
// has linkMask and uiState to send. Values are expected to be limited on the way out: a mask of
// all ones becomes 0x1FF, its lower nine bits; surroundPair 40 is brought down to 8; modView 9
// falls back to 0.
TEST (PageStatePusher, DamagedStateIsLimitedBeforeItReachesThePage)
{
    VellarisProcessor processor;
    PageStatePusher pusher (processor, [] { return 0; });
    processor.surroundPair = 40;
    processor.modView = 9;
    processor.linkMask = 0xFFFFFFFFu;
    ++processor.linkChangeCount;
    ++processor.uiStateChangeCount;

    RecordingSink sink;
    pusher.tick (false, 1000, sink);
    EXPECT_EQ ((int) sink.payloadOf ("linkMask"), 0x1FF);
    EXPECT_EQ ((int) sink.payloadOf ("uiState")["surroundPair"], 8);
    EXPECT_EQ ((int) sink.payloadOf ("uiState")["modView"], 0);
}
