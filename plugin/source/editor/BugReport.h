#pragma once

#include "Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class PresetManager;
class VellarisEditor;
class VellarisProcessor;

namespace vellaris::editor
{
/** The parameter snapshot of the processor's settings, naming the preset manager's current
    factory preset. Reads only; message thread. */
juce::String makeParameterSnapshot (VellarisProcessor& processor, const PresetManager& presetManager);

/** The parameter snapshot, a blank line, then the report, every line ending in CRLF. */
juce::String makeClipboardText (const juce::String& snapshot, const juce::String& report);

/** The editor's view of the plug-in for the report: last preset, lower panel and MOD knob,
    surround group, links and monitor, and the layout the face sees. */
juce::StringArray makeStateSummary (VellarisProcessor& processor, const juce::StringArray& userPresetList);
juce::StringArray makeStateSummary (VellarisEditor& editor);

/** A copy still to be confirmed by reading the clipboard back. */
struct ClipboardCheck
{
    juce::Component::SafePointer<VellarisEditor> editor;
    juce::String expectedText;
    int retriesLeft = 0;
};

constexpr int clipboardCheckDelayMs = 100;
constexpr int clipboardCopyRetries = 5;

/** Reads the clipboard back. A mismatch with retries left copies again and answers the next
    check; otherwise logs whether the report was copied and answers nothing. Nothing happens once
    the editor is gone. */
std::optional<ClipboardCheck> checkClipboardCopy (const ClipboardCheck& check, Clipboard& clipboard);

/** Runs checkClipboardCopy 100 ms from now, and again after each new copy. */
void scheduleClipboardCheck (ClipboardCheck check, std::shared_ptr<Clipboard> clipboard);

/** The page asked for a problem report: {page}. Builds it, puts the snapshot and the report on
    the editor's clipboard and confirms the copy later. */
void handleBugReportEvent (VellarisEditor& editor, const juce::var& payload);
} // namespace vellaris::editor
