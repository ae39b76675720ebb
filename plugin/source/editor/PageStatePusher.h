#pragma once

#include "MeterPushGate.h"

#include <juce_core/juce_core.h>

#include <functional>

class VellarisProcessor;

namespace vellaris::editor
{
/** Where events for the page go: the browser, or a recorder in tests. */
class PageEventSink
{
public:
    virtual ~PageEventSink() = default;
    virtual void emitToPage (const juce::Identifier& eventId, const juce::var& payload) = 0;
};

/** One tick of the editor's timer, after editorShowing: clears meters once audio has stopped,
    sends the meters while the window shows and they moved as far as the page can show, and sends
    each state the processor's counters say has changed, once. Message thread only; reads the
    audio thread's values through atomics. */
class PageStatePusher
{
public:
    static constexpr juce::uint32 staleMeterMs = 300;

    /** Takes the layout, link and interface counters as seen; the monitor's stays at 0, so the
        first tick after any restore sends the channel monitor. */
    PageStatePusher (VellarisProcessor& processor, std::function<int()> currentPresetIndex);

    void tick (bool showing, juce::uint32 nowMs, PageEventSink& sink);

    MeterReading readMeters() const;
    static juce::var makeMetersObject (const MeterReading& reading);
    juce::var makeUiStateObject() const;

private:
    void clearStaleMeters (juce::uint32 nowMs);

    VellarisProcessor& processor;
    std::function<int()> currentPresetIndex;
    MeterPushGate meterGate;

    int lastMeterSequence = 0;
    juce::uint32 lastMeterChangeMs = 0;
    int seenLayoutChangeCount = 0, seenMonitorChangeCount = 0, seenLinkChangeCount = 0, seenUiStateChangeCount = 0;
};
} // namespace vellaris::editor
