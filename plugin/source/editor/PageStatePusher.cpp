/*
 * Pushes the processor's state to the page on each editor timer tick. tick first clears meters
 * once audio has stopped. It then sends the meters through the gate while the window shows. Last,
 * it compares four change counters with its own seen copies, and emits each state whose counter
 * moved. readMeters copies the atomic meter values into a MeterReading, and makeMetersObject turns
 * that reading into the page's object.
 */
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

// The processor's process call count serves as a heartbeat from the audio thread; any change
// restarts the stale clock and skips clearing for this tick.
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
        // With the last change at 1000 ms, a tick at 1301 gives 301 > 300 and zeroes the meters.
        // The unsigned difference stays right across the millisecond counter's wrap.
        processor.meters.clear();
        for (auto& level : processor.monitor.channelLevels)
            level.store (0.0f, std::memory_order_relaxed);
    }
}

MeterReading PageStatePusher::readMeters() const
{
    const auto& m = processor.meters;
    MeterReading reading;
    reading.levels = { m.inRms.load(), m.outRms.load(), m.inL.load(), m.inR.load(), m.outL.load(), m.outR.load() };
    for (size_t i = 0; i < reading.bands.size(); ++i)
        reading.bands[i] = m.bandEnergy[i].load();
    for (size_t i = 0; i < reading.spectrum.size(); ++i)
        reading.spectrum[i] = m.spectrum[i].load();

    // Per-channel levels are read only for more than two output channels, capped at the array's
    // size. Stereo leaves numChannels at 0, so the object gets no "ch".
    const auto channels = processor.outputChannelCount.load();
    if (channels > 2)
    {
        reading.numChannels = juce::jmin (channels, (int) reading.channels.size());
        for (int i = 0; i < reading.numChannels; ++i)
            reading.channels[(size_t) i] = processor.monitor.channelLevels[(size_t) i].load();
    }
    return reading;
}

juce::var PageStatePusher::makeMetersObject (const MeterReading& reading)
{
    auto* object = new juce::DynamicObject();
    // Key order matches the order readMeters fills levels in.
    const char* levelKeys[] = { "inRms", "outRms", "inL", "inR", "outL", "outR" };
    for (size_t i = 0; i < reading.levels.size(); ++i)
        object->setProperty (levelKeys[i], reading.levels[i]);
    const char* bandKeys[] = { "bass", "mid", "high" };
    for (size_t i = 0; i < reading.bands.size(); ++i)
        object->setProperty (bandKeys[i], reading.bands[i]);

    juce::Array<juce::var> spectrum;
    spectrum.ensureStorageAllocated ((int) reading.spectrum.size());
    for (const auto band : reading.spectrum)
        spectrum.add (band);
    object->setProperty ("spectrum", spectrum);

    if (reading.numChannels > 0)
    {
        juce::Array<juce::var> ch;
        for (int i = 0; i < reading.numChannels; ++i)
            ch.add (reading.channels[(size_t) i]);
        object->setProperty ("ch", ch);
    }
    return object;
}

juce::var PageStatePusher::makeUiStateObject() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("autoGainEnabled", processor.autoGainEnabled.load());
    object->setProperty ("ascendDescendLinked", processor.ascendDescendLinked.load());
    // The preset index comes from the callback when one is given, else from the processor.
    object->setProperty ("presetIndex", currentPresetIndex != nullptr ? currentPresetIndex() : processor.presetIndex.load());
    // Any modView other than 1 is sent as 0; surroundPair is clamped, so 12 is sent as 8.
    object->setProperty ("modView", processor.modView.load() == 1 ? 1 : 0);
    object->setProperty ("surroundPair", juce::jlimit (0, 8, processor.surroundPair.load()));
    return object;
}

void PageStatePusher::tick (bool showing, juce::uint32 nowMs, PageEventSink& sink)
{
    // Cleared before the meters are read, so a stalled audio thread already reads as zeros in this
    // same tick.
    clearStaleMeters (nowMs);

    // A hidden browser drops what it is sent, so what the page shows is unknown until it shows.
    if (! showing)
        meterGate.forget();
    else if (const auto reading = readMeters(); meterGate.shouldSend (reading, nowMs))
        sink.emitToPage ("meters", makeMetersObject (reading));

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
        // Only the low nine bits of the mask reach the page (0x1FF = 511).
        sink.emitToPage ("linkMask", static_cast<int> (processor.linkMask.load() & 0x1FFu));
    }
    if (const auto count = processor.uiStateChangeCount.load(); count != seenUiStateChangeCount)
    {
        seenUiStateChangeCount = count;
        sink.emitToPage ("uiState", makeUiStateObject());
    }
}
} // namespace vellaris::editor
