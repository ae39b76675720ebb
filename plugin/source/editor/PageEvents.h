#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <utility>
#include <vector>

class VellarisEditor;

namespace vellaris::editor
{
using PageEventListener = std::pair<juce::Identifier, juce::WebBrowserComponent::NativeEventListener>;

/** Every event the page sends, with the listener that handles it, in registration order. The
    listeners run on the message thread and hold the editor, which outlives its browser. */
std::vector<PageEventListener> makePageEventListeners (VellarisEditor& editor);

/** Links or unlinks one speaker pair: {pair, linked}. Pairs outside 0..8 are ignored. */
void handleSetGroupLinked (VellarisEditor& editor, const juce::var& payload);

/** Mute and solo masks from arrays of channel abbreviations: {mute, solo}. */
void handleSetChannelMonitor (VellarisEditor& editor, const juce::var& payload);

/** Resizes from the window's top-left corner under the size rules: {w, h}. */
void handleResizeWindowTo (VellarisEditor& editor, const juce::var& payload);

/** Only addresses on the maker's own site. */
bool isAllowedExternalUrl (const juce::String& url);
void openExternalUrlIfAllowed (const juce::var& payload);

/** A real click at the page's pointer, attributed to the page's control: {x, y, index}. Only in
    hosts that attribute clicks to parameters this way (AAX, and the standalone for trying it). */
void handleProToolsArmClick (VellarisEditor& editor, const juce::var& payload);

/** A line the page wants in the diagnostic log: {text}, at most 300 characters. */
void logPageDiagnostic (VellarisEditor& editor, const juce::var& payload);
} // namespace vellaris::editor
