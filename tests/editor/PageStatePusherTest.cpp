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
struct RecordingSink : PageEventSink
{
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload) override
    {
        // Kept as the page would receive it.
        events.push_back ({ eventId.toString(), throughJson (payload) });
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& e : events)
            result.add (e.first);
        return result;
    }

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

void restoreState (VellarisProcessor& processor, std::function<void (VellarisProcessor&)> change)
{
    VellarisProcessor source;
    change (source);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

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

        PageStatePusher pusher (processor, [] { return 0; });
        RecordingSink sink;
        pusher.tick (true, 1000, sink);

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

TEST (PageStatePusher, MetersTurnToZeroOnceAudioStopsAndFreshOnceItResumes)
{
    VellarisProcessor processor;
    processor.outputChannelCount = 6;
    fillMeters (processor, 0.5f);
    PageStatePusher pusher (processor, [] { return 0; });

    // Times just below the counter's wrap: the age is an unsigned difference.
    const juce::uint32 start = 0xFFFFFF00u;
    const struct
    {
        juce::uint32 at;
        bool audioRuns;
        double expectedLevel;
    } ticks[] = {
        { start, false, 0.5 },        // the first tick records sequence and time
        { start + 16, false, 0.5 },
        { start + 300, false, 0.5 },  // not yet older than 300 ms
        { start + 301, false, 0.0 },  // across the wrap of the counter
        { start + 400, false, 0.0 },  // and again on every tick
        { start + 416, true, 0.5 },   // a block has run: fresh values, not cleared
        { start + 700, false, 0.5 },
        { start + 717, false, 0.0 },
    };
    for (const auto& t : ticks)
    {
        if (t.audioRuns)
            fillMeters (processor, 0.5f);
        RecordingSink sink;
        pusher.tick (true, t.at, sink);
        EXPECT_TRUE (metersAllAt (sink.payloadOf ("meters"), t.expectedLevel)) << (t.at - start);
    }
}

TEST (PageStatePusher, MetersOfAProcessorThatNeverRanAreClearedAtOnce)
{
    VellarisProcessor processor;
    processor.meters.outL = 0.5f;
    PageStatePusher pusher (processor, [] { return 0; });
    RecordingSink sink;
    pusher.tick (true, 5000, sink);
    EXPECT_TRUE (metersAllAt (sink.payloadOf ("meters"), 0.0));
}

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
    processor.setLinkMask (0x1F7u);

    RecordingSink sink;
    pusher.tick (true, 1000, sink);
    EXPECT_EQ (sink.names().joinIntoString (","), "meters,channelMonitor,linkMask,uiState");

    const auto monitor = sink.payloadOf ("channelMonitor");
    EXPECT_EQ (propertyNames (monitor).joinIntoString (","), "mute,solo");
    EXPECT_EQ (monitor["mute"].size(), 0);
    ASSERT_EQ (monitor["solo"].size(), 2);
    EXPECT_EQ (monitor["solo"][0].toString(), "L");
    EXPECT_EQ (monitor["solo"][1].toString(), "C");

    EXPECT_EQ ((int) sink.payloadOf ("linkMask"), 0x1F7);

    const auto ui = sink.payloadOf ("uiState");
    EXPECT_EQ (propertyNames (ui).joinIntoString (","), "autoGainEnabled,ascendDescendLinked,presetIndex,modView,surroundPair");
    EXPECT_FALSE ((bool) ui["autoGainEnabled"]);
    EXPECT_TRUE ((bool) ui["ascendDescendLinked"]);
    EXPECT_EQ ((int) ui["presetIndex"], 12);
    EXPECT_EQ ((int) ui["modView"], 1);
    EXPECT_EQ ((int) ui["surroundPair"], 4);

    RecordingSink next;
    pusher.tick (true, 1016, next);
    EXPECT_EQ (next.names().joinIntoString (","), "meters");

    processor.prepareToPlay (48000.0, 256);
    RecordingSink afterPrepare;
    pusher.tick (true, 1032, afterPrepare);
    EXPECT_EQ (afterPrepare.names().joinIntoString (","), "meters,surroundLayout");
    const auto layout = afterPrepare.payloadOf ("surroundLayout");
    ASSERT_TRUE (layout.isString());
    EXPECT_EQ (layout.toString(), processor.getSpeakerLayoutJson());
}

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
