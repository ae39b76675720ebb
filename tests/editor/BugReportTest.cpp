// The problem report the page asks for: what reaches the clipboard, how the copy is confirmed
// by reading it back, and the editor's summary of the plug-in's state.
#include "RecordingClipboard.h"
#include "editor/BugReport.h"
#include "editor/VellarisEditor.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vellaris::editor;

// The fixture holds a processor, its editor, and a RecordingClipboard that the editor is given, so
// the test can count copies and reads and script what reads return.
struct EditorWithClipboard
{
    EditorWithClipboard()
    {
        // The created editor is cast to VellarisEditor. If the cast fails, editor stays null, and
        // each test asserts on that before going on.
        std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
        editor.reset (dynamic_cast<VellarisEditor*> (created.release()));
        if (editor != nullptr)
            editor->setClipboard (clipboard);
    }

    ~EditorWithClipboard() { closeEditor(); }

    // The processor is told before the editor is destroyed. A second call finds editor null and
    // only resets it again.
    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    // Only log-ring lines mentioning "problem report" are kept, each cut to start at that phrase
    // so any prefix before it does not matter.
    juce::StringArray reportLines()
    {
        juce::StringArray lines;
        for (const auto& line : processor.getDiagnostics().copyLogRing())
            if (line.contains ("problem report"))
                lines.add (line.fromFirstOccurrenceOf ("problem report", true, false));
        return lines;
    }

    // Members are destroyed in reverse order, so the editor goes before the clipboard and the
    // processor; the destructor closes it first anyway.
    VellarisProcessor processor;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::unique_ptr<VellarisEditor> editor;
};

// Finds a '\n' with no '\r' just before it; a '\n' at index 0 counts as lone.
bool hasLoneLineFeed (const juce::String& text)
{
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return true;
    return false;
}

// makeClipboardText turns each lone LF into CRLF, keeps each existing CRLF, and joins the snapshot
// and the report with two CRLFs.
TEST (ClipboardText, PutsTheSnapshotFirstWithEveryLineEndingInCrLf)
{
    struct Case
    {
        const char* snapshot;
        const char* report;
        const char* expected;
    };
    // Second case traced: "a\nb" becomes "a\r\nb", then "\r\n\r\n" is added, then "c\nd\n" becomes
    // "c\r\nd\r\n". Two empty inputs leave only the separator.
    const Case cases[] { { "a\r\nb\r\n", "c\r\nd", "a\r\nb\r\n\r\n\r\nc\r\nd" },
                         { "a\nb", "c\nd\n", "a\r\nb\r\n\r\nc\r\nd\r\n" },
                         { "a\r\n\nb", "\r\n", "a\r\n\r\nb\r\n\r\n\r\n" },
                         { "", "", "\r\n\r\n" } };

    for (const auto& c : cases)
    {
        const auto text = makeClipboardText (c.snapshot, c.report);
        EXPECT_EQ (text, juce::String (c.expected)) << c.snapshot << " | " << c.report;
        // No "\r\r" means a CR that was already there is never doubled.
        EXPECT_FALSE (text.contains ("\r\r"));
    }
}

// Three payloads: a page object, no payload, and a page entry that is not an object. The last two
// both count as the page sending nothing.
TEST (BugReportEvent, CopiesTheSnapshotThenTheFullReport)
{
    struct Case
    {
        const char* label;
        juce::var payload;
        bool pageSentNothing;
    };
    const Case cases[] { { "with page", juce::JSON::parse ("{\"page\": {\"userAgent\": \"page-said-this\"}}"), false },
                         { "no page", juce::var(), true },
                         { "page not an object", juce::JSON::parse ("{\"page\": 3}"), true } };

    for (const auto& c : cases)
    {
        EditorWithClipboard t;
        ASSERT_NE (t.editor, nullptr);
        // Lower panel 3 should appear as SURROUND in the report.
        t.processor.lowerPanel = 3;

        handleBugReportEvent (*t.editor, c.payload);

        const auto& text = t.clipboard->content;
        EXPECT_EQ (t.clipboard->copies, 1) << c.label;
        EXPECT_FALSE (hasLoneLineFeed (text)) << c.label;

        // The snapshot is rebuilt on its own so its lines can be compared with what was copied.
        const auto snapshotLines = juce::StringArray::fromLines (
            vellaris::editor::makeParameterSnapshot (t.processor, t.editor->getPresetManager()));
        const auto reportStart = text.indexOf ("VELLARIS -- PROBLEM REPORT");
        // A report start above 0 shows the snapshot comes first.
        ASSERT_GT (reportStart, 0) << c.label;
        // The snapshot's first line ends with the minute it was made, which may have moved on since.
        const auto firstLine = snapshotLines[0].upToLastOccurrenceOf ("snapshot ", true, false);
        EXPECT_TRUE (text.startsWith (firstLine)) << c.label;
        // The snapshot's second line appears whole between CRLFs, so line endings inside the
        // snapshot were converted too.
        EXPECT_TRUE (text.contains ("\r\n" + snapshotLines[1] + "\r\n")) << c.label;
        // The snapshot is separated from the report by a blank line.
        EXPECT_TRUE (text.substring (0, reportStart).endsWith ("\r\n\r\n")) << c.label;

        const auto report = text.substring (reportStart);
        EXPECT_TRUE (report.contains ("Lower panel: SURROUND; MOD knob shows AMT")) << c.label;
        EXPECT_EQ (report.contains ("(the page sent nothing)"), c.pageSentNothing) << c.label;
        EXPECT_EQ (report.contains ("page-said-this"), ! c.pageSentNothing) << c.label;
        // Nothing is logged yet, because only checkClipboardCopy logs, after reading the clipboard
        // back.
        EXPECT_TRUE (t.reportLines().isEmpty()) << "the outcome waits for the read-back";
    }
}

// Scripted reads return other text for the first failedReads reads. The check is then driven until
// it returns empty.
TEST (ClipboardCheck, RetriesUntilTheCopyReadsBackAndLogsOneOutcome)
{
    const juce::String expected ("snapshot\r\n\r\nreport\r\n");
    const auto length = juce::String (expected.length());

    struct Case
    {
        const char* label;
        int failedReads; // reads that give another program's text first
        int copies;
        juce::String outcome;
    };
    // Each failed read is followed by another copy, so five failures give six copies and then a
    // match. In the last case copying stops at six and the NOT line reports 5, the length of
    // "other".
    const Case cases[] {
        { "first read matches", 0, 1, "problem report copied (" + length + " characters; read back " + length + ")" },
        { "matches on the last retry", 5, 6, "problem report copied (" + length + " characters; read back " + length + ")" },
        { "always overwritten", 1000, 6, "problem report NOT copied (" + length + " characters; read back 5)" },
    };

    for (const auto& c : cases)
    {
        EditorWithClipboard t;
        ASSERT_NE (t.editor, nullptr);
        // read counts from 1, so with failedReads 0 the first read already matches.
        t.clipboard->readBack = [&c] (int read, const juce::String& copied)
        { return read <= c.failedReads ? juce::String ("other") : copied; };

        t.clipboard->copyText (expected);
        // The first check carries the editor, the text that should be on the clipboard, and the
        // retry budget.
        std::optional<ClipboardCheck> check (ClipboardCheck { t.editor.get(), expected, clipboardCopyRetries });
        int checks = 0;
        // Each call returns the next check, or nothing once an outcome is logged. The cap of 100
        // stops a loop that never ends.
        while (check.has_value() && ++checks < 100)
            check = checkClipboardCopy (*check, *t.clipboard);

        EXPECT_EQ (t.clipboard->copies, c.copies) << c.label;
        // Every copy writes the same text, so the final content is the expected text.
        EXPECT_EQ (t.clipboard->content, expected) << c.label;
        EXPECT_EQ (t.reportLines(), juce::StringArray (c.outcome)) << c.label;
    }
}

// Once the editor is closed, the check reads nothing, copies nothing, logs nothing and returns
// empty.
TEST (ClipboardCheck, DoesNothingOnceTheEditorIsGone)
{
    EditorWithClipboard t;
    ASSERT_NE (t.editor, nullptr);
    t.clipboard->readBack = [] (int, const juce::String&) { return juce::String ("other"); };
    const ClipboardCheck check { t.editor.get(), "report", clipboardCopyRetries };

    t.closeEditor();

    EXPECT_FALSE (checkClipboardCopy (check, *t.clipboard).has_value());
    EXPECT_EQ (t.clipboard->reads, 0);
    EXPECT_EQ (t.clipboard->copies, 0);
    EXPECT_TRUE (t.reportLines().isEmpty());
}

// makeStateSummary returns four lines. A user preset name is looked up in the list ignoring case;
// a name that is missing gets "(file not found)". An empty name shows the factory index with its
// name, and an index past the table shows an empty name. Lower panels 0, 1 and 3 have names; 2
// shows as "(2)" and 7 as "?". modView 1 shows RATE, while 0 and 2 show AMT. The mask is
// lower-case hex without padding: 511 gives 0x1ff.
TEST (StateSummary, DescribesPresetPanelsSurroundAndLayout)
{
    struct Case
    {
        const char* label;
        juce::String userPreset;
        int presetIndex, lowerPanel, modView;
        juce::uint32 linkMask;
        juce::String presetLine, panelLine, maskText;
    };
    const Case cases[] {
        { "user preset on disk", "My Room", 0, 0, 0, 511, "Last preset loaded: USER \"My Room\"",
          "Lower panel: none; MOD knob shows AMT", "0x1ff" },
        { "user preset listed in other case", "my room", 0, 1, 1, 3, "Last preset loaded: USER \"my room\"",
          "Lower panel: ADVANCED; MOD knob shows RATE", "0x3" },
        { "user preset deleted", "Gone", 0, 2, 2, 0, "Last preset loaded: USER \"Gone\" (file not found)",
          "Lower panel: (2); MOD knob shows AMT", "0x0" },
        { "factory preset", "", 3, 3, 0, 256, "Last preset loaded: #3 \"Dirty Chamber\"",
          "Lower panel: SURROUND; MOD knob shows AMT", "0x100" },
        { "index past the table", "", 40, 7, 0, 511, "Last preset loaded: #40 \"\"",
          "Lower panel: ?; MOD knob shows AMT", "0x1ff" },
    };
    const juce::StringArray userPresets { "My Room", "Other" };

    for (const auto& c : cases)
    {
        VellarisProcessor processor;
        processor.setUserPresetName (c.userPreset);
        processor.presetIndex = c.presetIndex;
        processor.lowerPanel = c.lowerPanel;
        processor.modView = c.modView;
        processor.linkMask = c.linkMask;
        // surroundPair appears in the summary as "viewing group 4".
        processor.surroundPair = 4;

        const auto lines = makeStateSummary (processor, userPresets);

        ASSERT_EQ (lines.size(), 4) << c.label;
        EXPECT_EQ (lines[0], c.presetLine) << c.label;
        EXPECT_EQ (lines[1], c.panelLine) << c.label;
        EXPECT_EQ (lines[2], "Surround: viewing group 4, LINK mask " + c.maskText + ", mute / solo {\"mute\": [], \"solo\": []}")
            << c.label;
        EXPECT_EQ (lines[3], "Layout as the face sees it: " + processor.getSpeakerLayoutJson()) << c.label;
    }
}

// The mute and solo masks are indexed by AudioChannelSet channel type. The left bit lists as "L"
// and the right bit as "R", both on the surround line.
TEST (StateSummary, ListsMutedAndSoloedSpeakersOnOneLine)
{
    VellarisProcessor processor;
    processor.monitor.monitorMute = std::uint64_t { 1 } << juce::AudioChannelSet::left;
    processor.monitor.monitorSolo = std::uint64_t { 1 } << juce::AudioChannelSet::right;

    EXPECT_TRUE (makeStateSummary (processor, {})[2].endsWith ("mute / solo {\"mute\": [\"L\"], \"solo\": [\"R\"]}"));
}
} // namespace
