#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class VellarisEditor;

namespace vellaris::pagefixture
{
/** What JUCE's parameter attachment sends a relay's slider state first: the range, names and
    steps, and the parameter's current value (its real value, as the relay's float). */
juce::var initialRelayUpdate (const juce::RangedAudioParameter& parameter, float relayValue);

/** Real values around and inside a range, for seeing how the native side snaps and clamps them. */
juce::Array<float> probeValues (const juce::NormalisableRange<float>& range);

/** The whole fixture of an open editor: its initialisation data as its browser options carry
    it, its event names, and per parameter the relay's first update, the default, and the value
    each probe value set through the relay's own listener gives the parameter: what the relay
    echoes to the page. */
juce::var describePage (VellarisEditor& editor, const juce::String& layoutName);

/** The speaker layout JSON text the processor sends the page, for mono (which the page may be
    given, though no host can choose it) and every layout the page has a speaker drawing for,
    each under its name; also 3.0, 5.0 and 7.0.4, whose drawings lose their LFE. `missing` names
    a layout the plug-in no longer has. */
juce::var describeDrawnLayouts (juce::String& missing);
} // namespace vellaris::pagefixture
