/*
 * Builds the problem report the page asks for and puts it on the clipboard. handleBugReportEvent
 * gathers the editor's state summary, has tw::buildProblemReport write the report, puts the
 * parameter snapshot in front and copies the text. A timer chain then reads the clipboard back
 * every 100 ms and copies again on a mismatch until the retries run out. The editor is held
 * through a SafePointer, so the chain stops quietly once the editor is deleted. The clipboard is
 * shared with the lambda, which keeps it alive between checks.
 */
#include "BugReport.h"

#include "InitialisationData.h"
#include "PagePayload.h"
#include "VellarisEditor.h"
#include "diagnostics/ProblemReport.h"
#include "presets/ParameterSnapshot.h"
#include "presets/PresetManager.h"
#include "processor/VellarisProcessor.h"

namespace vellaris::editor
{
namespace
{
// Lower-panel number to the word used in the report; 2 has no name here and shows as its number,
// and anything outside 0..3 shows as "?".
juce::String describeLowerPanel (int panel)
{
    switch (panel)
    {
        case 0: return "none";
        case 1: return "ADVANCED";
        case 2: return "(2)";
        case 3: return "SURROUND";
        default: return "?";
    }
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// A non-empty user preset name wins over the factory index. The name is looked up in the list
// ignoring case, and one that is not there is marked as a missing file.
juce::String describeLastPreset (VellarisProcessor& processor, const juce::StringArray& userPresetList)
{
    if (const auto userPreset = processor.getUserPresetName(); userPreset.isNotEmpty())
        return "Last preset loaded: USER " + quoted (userPreset)
               + (userPresetList.contains (userPreset, true) ? "" : " (file not found)");

    const auto index = processor.presetIndex.load();
    return "Last preset loaded: #" + juce::String (index) + " " + quoted (PresetManager::getFactoryPresetName (index));
}
} // namespace

juce::String makeParameterSnapshot (VellarisProcessor& processor, const PresetManager& presetManager)
{
    // The extras carry the state the snapshot needs beyond the parameter tree: the current factory
    // preset name and three processor switches.
    const presets::SnapshotExtras extras { presetManager.getCurrentFactoryPresetName(),
                                           processor.autoGainEnabled.load(),
                                           processor.ascendDescendLinked.load(),
                                           processor.hissEnabled.load() };

    return presets::makeParameterSnapshot (processor.getParameterTree(), extras);
}

juce::String makeClipboardText (const juce::String& snapshot, const juce::String& report)
{
    // Line ends are first reduced to LF and then all turned into CRLF, so existing CRLFs are not
    // doubled: "a\r\nb" becomes "a\nb", then "a\r\nb" again.
    return (snapshot + "\n\n" + report).replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::StringArray makeStateSummary (VellarisProcessor& processor, const juce::StringArray& userPresetList)
{
    // The monitor object as JSON on one line, with up to 15 decimal places, so it fits the
    // summary's single line.
    const auto monitor = juce::JSON::toString (makeChannelMonitorObject (processor.monitor), true, 15);

    // Four lines in a fixed order: the last preset; the panel and MOD view, where any view other
    // than 1 reads as AMT; the surround group, link mask in hex and mute/solo; the speaker layout
    // JSON.
    return { describeLastPreset (processor, userPresetList),
             "Lower panel: " + describeLowerPanel (processor.lowerPanel.load()) + "; MOD knob shows "
                 + (processor.modView.load() == 1 ? "RATE" : "AMT"),
             "Surround: viewing group " + juce::String (processor.surroundPair.load()) + ", LINK mask 0x"
                 + juce::String::toHexString ((juce::int64) processor.getLinkMask()) + ", mute / solo " + monitor,
             "Layout as the face sees it: " + processor.getSpeakerLayoutJson() };
}

juce::StringArray makeStateSummary (VellarisEditor& editor)
{
    return makeStateSummary (editor.getProcessor(), editor.getUserPresetList());
}

std::optional<ClipboardCheck> checkClipboardCopy (const ClipboardCheck& check, Clipboard& clipboard)
{
    auto* editor = check.editor.getComponent();
    // The editor was deleted since the check was scheduled: nothing is retried or logged.
    if (editor == nullptr)
        return std::nullopt;

    const auto readBack = clipboard.readText();
    const auto copied = readBack == check.expectedText;

    // A mismatch with retries left copies again and answers a check with one retry fewer. Starting
    // from 5, at most 5 copies follow the first one, and at most 6 reads are made.
    if (! copied && check.retriesLeft > 0)
    {
        clipboard.copyText (check.expectedText);
        return ClipboardCheck { check.editor, check.expectedText, check.retriesLeft - 1 };
    }

    // The log gives both lengths, so a partial or foreign read-back can be told from an empty one.
    editor->getProcessor().getDiagnostics().log (juce::String (copied ? "problem report copied (" : "problem report NOT copied (")
                                                 + juce::String (check.expectedText.length()) + " characters; read back "
                                                 + juce::String (readBack.length()) + ")");
    return std::nullopt;
}

void scheduleClipboardCheck (ClipboardCheck check, std::shared_ptr<Clipboard> clipboard)
{
    juce::Timer::callAfterDelay (clipboardCheckDelayMs,
                                 [check = std::move (check), clipboard = std::move (clipboard)]
                                 {
                                     // The chain goes on only while checkClipboardCopy answers a
                                     // next check; it ends after a match, after the last retry or
                                     // once the editor is gone.
                                     if (auto next = checkClipboardCopy (check, *clipboard))
                                         scheduleClipboardCheck (std::move (*next), clipboard);
                                 });
}

void handleBugReportEvent (VellarisEditor& editor, const juce::var& payload)
{
    auto& processor = editor.getProcessor();

    tw::ProblemReportInput input;
    // The page field of the payload is the only part of it the report uses.
    input.page = payload::field (payload, "page");
    input.stateSummary = makeStateSummary (editor);
    input.editor = &editor;

    const auto report = tw::buildProblemReport (processor.getDiagnostics(), processor, input);
    const auto text = makeClipboardText (makeParameterSnapshot (processor, editor.getPresetManager()), report);

    auto clipboard = editor.getClipboard();
    clipboard->copyText (text);
    scheduleClipboardCheck ({ &editor, text, clipboardCopyRetries }, std::move (clipboard));
}
} // namespace vellaris::editor
