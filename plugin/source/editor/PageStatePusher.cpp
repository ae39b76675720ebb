#include "PageStatePusher.h"

#include "InitialisationData.h"
#include "processor/VellarisProcessor.h"

namespace vellaris::editor
{
PageStatePusher::PageStatePusher (VellarisProcessor& owner, std::function<int()> presetIndexSource)
    : processor (owner),
      currentPresetIndex (std::move (presetIndexSource)),
      seenLayoutChangeCount (owner.layoutChangeCount.load()),
      seenLinkChangeCount (owner.linkChangeCount.load()),
      seenUiStateChangeCount (owner.uiStateChangeCount.load())
{
}

void PageStatePusher::clearStaleMeters (juce::uint32 nowMs)
{
    const auto sequence = processor.processCallCount.load();
    if (sequence != lastMeterSequence)
    {
        lastMeterSequence = sequence;
        lastMeterChangeMs = nowMs;
        return;
    }

    // The time stamp stays, so this repeats every tick until the audio thread writes again.
    if (nowMs - lastMeterChangeMs > staleMeterMs)
    {
        processor.meters.clear();
        for (auto& level : processor.monitor.channelLevels)
            level.store (0.0f, std::memory_order_relaxed);
    }
}

juce::var PageStatePusher::makeMetersObject() const
{
    const auto& m = processor.meters;
    auto* object = new juce::DynamicObject();
    object->setProperty ("inRms", m.inRms.load());
    object->setProperty ("outRms", m.outRms.load());
    object->setProperty ("inL", m.inL.load());
    object->setProperty ("inR", m.inR.load());
    object->setProperty ("outL", m.outL.load());
    object->setProperty ("outR", m.outR.load());
    object->setProperty ("bass", m.bandEnergy[0].load());
    object->setProperty ("mid", m.bandEnergy[1].load());
    object->setProperty ("high", m.bandEnergy[2].load());

    juce::Array<juce::var> spectrum;
    spectrum.ensureStorageAllocated ((int) m.spectrum.size());
    for (const auto& band : m.spectrum)
        spectrum.add (band.load());
    object->setProperty ("spectrum", spectrum);

    const auto channels = processor.outputChannelCount.load();
    if (channels > 2)
    {
        const auto& levels = processor.monitor.channelLevels;
        juce::Array<juce::var> ch;
        for (int i = 0; i < juce::jmin (channels, (int) levels.size()); ++i)
            ch.add (levels[(size_t) i].load());
        object->setProperty ("ch", ch);
    }
    return object;
}

juce::var PageStatePusher::makeUiStateObject() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("autoGainEnabled", processor.autoGainEnabled.load());
    object->setProperty ("ascendDescendLinked", processor.ascendDescendLinked.load());
    object->setProperty ("presetIndex", currentPresetIndex != nullptr ? currentPresetIndex() : processor.presetIndex.load());
    object->setProperty ("modView", processor.modView.load() == 1 ? 1 : 0);
    object->setProperty ("surroundPair", juce::jlimit (0, 8, processor.surroundPair.load()));
    return object;
}

void PageStatePusher::tick (bool showing, juce::uint32 nowMs, PageEventSink& sink)
{
    clearStaleMeters (nowMs);

    if (showing)
        sink.emitToPage ("meters", makeMetersObject());

    // Each seen copy moves before its payload is built, so a change is sent once even when
    // the browser drops it.
    if (const auto count = processor.layoutChangeCount.load(); count != seenLayoutChangeCount)
    {
        seenLayoutChangeCount = count;
        sink.emitToPage ("surroundLayout", processor.getSpeakerLayoutJson());
    }
    if (const auto count = processor.monitor.monitorChangeCount.load(); count != seenMonitorChangeCount)
    {
        seenMonitorChangeCount = count;
        sink.emitToPage ("channelMonitor", makeChannelMonitorObject (processor.monitor));
    }
    if (const auto count = processor.linkChangeCount.load(); count != seenLinkChangeCount)
    {
        seenLinkChangeCount = count;
        sink.emitToPage ("linkMask", static_cast<int> (processor.linkMask.load() & 0x1FFu));
    }
    if (const auto count = processor.uiStateChangeCount.load(); count != seenUiStateChangeCount)
    {
        seenUiStateChangeCount = count;
        sink.emitToPage ("uiState", makeUiStateObject());
    }
}
} // namespace vellaris::editor
