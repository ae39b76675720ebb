// The page's events as the editor receives them: each listener fed valid, out-of-range and
// wrongly typed payloads, and what reaches the processor and the window.
#include "common/ParameterIds.h"
#include "editor/EditorSize.h"
#include "editor/PageEvents.h"
#include "editor/VellarisEditor.h"
#include "RecordingClipboard.h"
#include "presets/UserPresetFiles.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace vellaris::editor;

juce::var json (const char* text)
{
    // JSON text that cannot be parsed yields a void var, which some rows below use as a payload on
    // purpose.
    return juce::JSON::parse (juce::String (text));
}

/** A processor with its editor, and the editor's listeners looked up by event name. */
struct EditorUnderTest
{
    // If the created editor is not a `VellarisEditor`, `editor` stays null and no listeners are
    // built. Each test therefore asserts that the editor is non-null before sending anything.
    EditorUnderTest()
    {
        std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditorIfNeeded());
        editor.reset (dynamic_cast<VellarisEditor*> (created.release()));
        if (editor != nullptr)
        {
            // The clipboard is installed before the listeners are made, so any copy an event
            // triggers goes to the recording clipboard.
            editor->setClipboard (clipboard);
            listeners = makePageEventListeners (*editor);
        }
    }

    ~EditorUnderTest()
    {
        // The processor is told to drop its record of this editor before the editor object is
        // destroyed.
        processor.editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    void send (const juce::String& event, const juce::var& payload)
    {
        // The first listener whose name matches is called. An unknown event records a failure
        // instead of passing silently.
        for (auto& [name, listener] : listeners)
            if (name.toString() == event)
                return listener (payload);

        ADD_FAILURE() << "no listener for " << event;
    }

    float plainValue (const juce::String& id)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        // Returns the plain value in the parameter's units, which is what the test rows are
        // written in.
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    bool logged (const juce::String& text)
    {
        // Only the text after the first double space of each log line is compared, so whatever
        // prefix precedes it is ignored. A line with no double space compares as empty.
        for (const auto& line : processor.getDiagnostics().copyLogRing())
            if (line.fromFirstOccurrenceOf ("  ", false, false) == text)
                return true;
        return false;
    }

    VellarisProcessor processor;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::unique_ptr<VellarisEditor> editor;
    std::vector<PageEventListener> listeners;
};

TEST (PageEventListeners, AreRegisteredUnderThePagesEventNames)
{
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);

    juce::StringArray names;
    for (const auto& [name, listener] : t.listeners)
        names.add (name.toString());

    // The registration order is part of the contract, so the names are compared as one joined
    // string.
    EXPECT_EQ (names.joinIntoString (" "),
               "logDpr setHiss setAutoGainEnabled setRackOrder setAscendDescendLinked setGroupLinked setSurroundPair "
               "setLowerPanel setModView setChannelMonitor resetWindowSize resizeWindowTo setEditorDesignHeight "
               "loadPreset refreshUserPresets saveUserPreset removeUserPreset twBugReport twDiagLog openExternalUrl "
               "releaseKeyboardToHost webViewWantsKeys proToolsArmClick pageReadyToClose");
}

//==============================================================================
struct FieldCase
{
    const char* label;
    const char* event;
    juce::var payload;
    // `read` pulls the stored field out as an int, so every row can be checked with one
    // comparison.
    std::function<int (VellarisProcessor&)> read;
    int expected;
};

// Each reader loads its atomic and converts the result to int, so flags read as 0 or 1.
const auto hiss = [] (VellarisProcessor& p) { return (int) p.hissEnabled.load(); };
const auto autoGain = [] (VellarisProcessor& p) { return (int) p.autoGainEnabled.load(); };
const auto ascendDescend = [] (VellarisProcessor& p) { return (int) p.ascendDescendLinked.load(); };
const auto surroundPair = [] (VellarisProcessor& p) { return p.surroundPair.load(); };
const auto lowerPanel = [] (VellarisProcessor& p) { return p.lowerPanel.load(); };
const auto modView = [] (VellarisProcessor& p) { return p.modView.load(); };

class FieldEvents : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P (FieldEvents, StoreTheClampedValueWithoutEchoingIt)
{
    const auto& c = GetParam();
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    auto& p = t.processor;
    // Every field starts out non-zero, so a case that expects 0 proves the event actually stored
    // it.
    p.hissEnabled = true;
    p.autoGainEnabled = true;
    p.ascendDescendLinked = true;
    p.surroundPair = 5;
    p.lowerPanel = 1;
    p.modView = 1;
    const auto counters = std::make_tuple (p.linkChangeCount.load(), p.uiStateChangeCount.load(),
                                           p.layoutChangeCount.load(), p.monitor.monitorChangeCount.load());

    t.send (c.event, c.payload);

    EXPECT_EQ (c.read (p), c.expected);
    EXPECT_EQ (counters, std::make_tuple (p.linkChangeCount.load(), p.uiStateChangeCount.load(),
                                          p.layoutChangeCount.load(), p.monitor.monitorChangeCount.load()));
}

// For the surround pair, 12 and 1e15 are limited to 8, -4 becomes 0, the text "2" is read as 2,
// and a word or an array gives 0. For the panel, 2 and void give 0, 7 is limited to 3, and 3 is
// kept. For the mod view, 2 gives 0, 1.7 drops its fraction to 1, and "1" gives 1.
INSTANTIATE_TEST_SUITE_P (
    Payloads, FieldEvents,
    ::testing::Values (
        FieldCase { "hissOff", "setHiss", false, hiss, 0 }, FieldCase { "hissZero", "setHiss", 0, hiss, 0 },
        FieldCase { "hissTextZero", "setHiss", "0", hiss, 0 },
        FieldCase { "autoGainOff", "setAutoGainEnabled", false, autoGain, 0 },
        FieldCase { "ascendDescendOff", "setAscendDescendLinked", false, ascendDescend, 0 },
        FieldCase { "pairInRange", "setSurroundPair", 3, surroundPair, 3 },
        FieldCase { "pairAbove", "setSurroundPair", 12, surroundPair, 8 },
        FieldCase { "pairBelow", "setSurroundPair", -4, surroundPair, 0 },
        FieldCase { "pairHuge", "setSurroundPair", 1.0e15, surroundPair, 8 },
        FieldCase { "pairText", "setSurroundPair", "2", surroundPair, 2 },
        FieldCase { "pairWord", "setSurroundPair", "rear", surroundPair, 0 },
        FieldCase { "pairArray", "setSurroundPair", json ("[4]"), surroundPair, 0 },
        FieldCase { "panelTwoIsNone", "setLowerPanel", 2, lowerPanel, 0 },
        FieldCase { "panelAbove", "setLowerPanel", 7, lowerPanel, 3 },
        FieldCase { "panelBelow", "setLowerPanel", -1, lowerPanel, 0 },
        FieldCase { "panelSurround", "setLowerPanel", 3, lowerPanel, 3 },
        FieldCase { "panelVoid", "setLowerPanel", juce::var(), lowerPanel, 0 },
        FieldCase { "modViewTwo", "setModView", 2, modView, 0 },
        FieldCase { "modViewFraction", "setModView", 1.7, modView, 1 },
        FieldCase { "modViewText", "setModView", "1", modView, 1 }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (FieldEventsOn, SetTheFlags)
{
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);

    // The flags accept true, the text "1" and the number 1 as on.
    t.send ("setHiss", true);
    t.send ("setAutoGainEnabled", "1");
    t.send ("setAscendDescendLinked", 1);

    EXPECT_TRUE (t.processor.hissEnabled.load());
    EXPECT_TRUE (t.processor.autoGainEnabled.load());
    EXPECT_TRUE (t.processor.ascendDescendLinked.load());
}

//==============================================================================
struct RackCase
{
    const char* label;
    juce::var payload;
    // A value of -1 means the event must leave that parameter at 1.0, the value `setRouting` gives
    // it in the test.
    float shimmerPath, charPos; // -1: unchanged
};

class RackOrderEvent : public ::testing::TestWithParam<RackCase>
{
};

TEST_P (RackOrderEvent, SetsTheRoutingFromAnObjectOnly)
{
    const auto& c = GetParam();
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    // This sets a known starting routing, so a payload that is ignored can be told apart from one
    // that is applied.
    t.processor.setRouting (true, 1);

    t.send ("setRackOrder", c.payload);

    EXPECT_EQ (t.plainValue ("shimmer_path"), c.shimmerPath < 0 ? 1.0f : c.shimmerPath);
    EXPECT_EQ (t.plainValue ("char_pos"), c.charPos < 0 ? 1.0f : c.charPos);
}

// Missing keys give 0 and 2. `charPos` is limited to the range 0..2, the text "0" is read as 0,
// and `shimmerLoop` 1 counts as true. A number, an unparsed string and an array leave the routing
// as it was.
INSTANTIATE_TEST_SUITE_P (
    Payloads, RackOrderEvent,
    ::testing::Values (RackCase { "full", json ("{\"shimmerLoop\": false, \"charPos\": 0}"), 0.0f, 0.0f },
                       RackCase { "defaults", json ("{}"), 0.0f, 2.0f },
                       RackCase { "charPosAbove", json ("{\"shimmerLoop\": true, \"charPos\": 9}"), 1.0f, 2.0f },
                       RackCase { "charPosBelow", json ("{\"shimmerLoop\": true, \"charPos\": -3}"), 1.0f, 0.0f },
                       RackCase { "charPosText", json ("{\"shimmerLoop\": 1, \"charPos\": \"0\"}"), 1.0f, 0.0f },
                       RackCase { "number", 2, -1.0f, -1.0f }, RackCase { "text", "{}", -1.0f, -1.0f },
                       RackCase { "array", json ("[true, 0]"), -1.0f, -1.0f }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
struct LinkCase
{
    const char* label;
    std::uint32_t mask;
    juce::var payload;
    std::uint32_t expectedMask;
    int expectedLeader;
    // This is the plain value that `pairs_linked` is expected to hold after the event.
    float pairsLinked;
};

class GroupLinkedEvent : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P (GroupLinkedEvent, ChangesTheLinkOfOnePair)
{
    const auto& c = GetParam();
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    // The mask is set through the processor's setter before the counter is read, so only the
    // event's own change is counted.
    t.processor.setLinkMask (c.mask);
    const auto counter = t.processor.linkChangeCount.load();

    t.send ("setGroupLinked", c.payload);

    EXPECT_EQ (t.processor.getLinkMask(), c.expectedMask);
    EXPECT_EQ (t.processor.getLinkLeader(), c.expectedLeader);
    // The counter moves by exactly one when the mask changes and not at all when the event is
    // ignored or changes nothing.
    EXPECT_EQ (t.processor.linkChangeCount.load() - counter, c.mask == c.expectedMask ? 0 : 1);
    EXPECT_EQ (t.plainValue ("pairs_linked"), c.pairsLinked);
}

// A pair outside 0..8, a missing pair or a non-object payload changes nothing. Unlinking pair 3
// clears bit 3 (0x1FF becomes 0x1F7). A missing `linked` counts as true. Unlinking pair 0 clears
// bit 0 and moves the leader to 1. In these rows `pairs_linked` is 1 only where the resulting mask
// is 0x1FF.
INSTANTIATE_TEST_SUITE_P (
    Payloads, GroupLinkedEvent,
    ::testing::Values (LinkCase { "pairAbove", 0x1FF, json ("{\"pair\": 9, \"linked\": false}"), 0x1FF, 0, 1.0f },
                       LinkCase { "pairBelow", 0x1FF, json ("{\"pair\": -1, \"linked\": false}"), 0x1FF, 0, 1.0f },
                       LinkCase { "noPair", 0x1FF, json ("{\"linked\": false}"), 0x1FF, 0, 1.0f },
                       LinkCase { "notAnObject", 0x1FF, 3, 0x1FF, 0, 1.0f },
                       LinkCase { "unlinkRear", 0x1FF, json ("{\"pair\": 3, \"linked\": false}"), 0x1F7, 0, 0.0f },
                       LinkCase { "linkedByDefault", 0x1F7, json ("{\"pair\": 3}"), 0x1FF, 0, 1.0f },
                       LinkCase { "unlinkLeader", 0x1FF, json ("{\"pair\": 0, \"linked\": false}"), 0x1FE, 1, 0.0f },
                       LinkCase { "lastLeaves", 0x001, json ("{\"pair\": 0, \"linked\": false}"), 0x000, 0, 0.0f },
                       LinkCase { "pairAsText", 0x000, json ("{\"pair\": \"4\", \"linked\": true}"), 0x010, 4, 0.0f }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (GroupLinkedEventCopies, TheLeadersSettingsIntoALeavingPair)
{
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    const auto rear = vellaris::params::pairParameterId (3, "expanse");
    auto* front = t.processor.getParameterTree().getParameter ("expanse");
    // The front value is set before the unlink, so the value copied into the rear pair can be
    // recognised.
    front->setValueNotifyingHost (front->convertTo0to1 (6.0f));

    t.send ("setGroupLinked", json ("{\"pair\": 3, \"linked\": false}"));

    // The tolerance allows for the value being stored normalised and read back as a plain value.
    EXPECT_NEAR (t.plainValue (rear), 6.0f, 0.01f);
}

//==============================================================================
struct MonitorCase
{
    const char* label;
    juce::var payload;
    std::uint64_t mute, solo;
};

constexpr std::uint64_t bitOf (juce::AudioChannelSet::ChannelType type)
{
    // The shift is done on a 64-bit one, so channel types above bit 31 do not overflow.
    return std::uint64_t { 1 } << (int) type;
}

class ChannelMonitorEvent : public ::testing::TestWithParam<MonitorCase>
{
};

TEST_P (ChannelMonitorEvent, ReplacesBothMasks)
{
    const auto& c = GetParam();
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    auto& monitor = t.processor.monitor;
    // Both masks start non-zero and distinct, so a replacement can be told apart from a merge. A
    // missing or invalid list clears its mask.
    monitor.monitorMute = 0xF0;
    monitor.monitorSolo = 0x0F;
    const auto counter = monitor.monitorChangeCount.load();

    t.send ("setChannelMonitor", c.payload);

    EXPECT_EQ (monitor.monitorMute.load(), c.mute);
    EXPECT_EQ (monitor.monitorSolo.load(), c.solo);
    // Masks set from the page do not advance the change counter.
    EXPECT_EQ (monitor.monitorChangeCount.load(), counter);
}

using CS = juce::AudioChannelSet;
// An unknown abbreviation is skipped while the known ones are kept. Non-array lists and non-string
// elements give an empty mask, and digit strings are not taken as bit numbers. A non-object
// payload clears both masks.
INSTANTIATE_TEST_SUITE_P (
    Payloads, ChannelMonitorEvent,
    ::testing::Values (MonitorCase { "muteLeftUnknownSkipped", json ("{\"mute\": [\"L\", \"Zz9\"]}"), bitOf (CS::left), 0 },
                       MonitorCase { "both", json ("{\"mute\": [\"C\"], \"solo\": [\"R\", \"Lfe\"]}"), bitOf (CS::centre),
                                     bitOf (CS::right) | bitOf (CS::LFE) },
                       MonitorCase { "notArrays", json ("{\"mute\": \"L\", \"solo\": 5}"), 0, 0 },
                       MonitorCase { "wrongElements", json ("{\"mute\": [1, null, {}, []]}"), 0, 0 },
                       MonitorCase { "digitTexts", json ("{\"solo\": [\"0\", \"99999999999999\", \"-1\"]}"), 0, 0 },
                       MonitorCase { "notAnObject", json ("[\"L\"]"), 0, 0 }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
struct SizeCase
{
    const char* label;
    const char* event;
    juce::var payload;
    int width, height;
    // Most rows start at 1250 wide. The `snapsWidth` row starts at 750 so that its result differs
    // from the starting size.
    int startWidth = 1250;
};

class WindowSizeEvents : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (WindowSizeEvents, KeepTheSizeRules)
{
    const auto& c = GetParam();
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    // The starting height comes from the same rule the editor uses, so only the event's effect is
    // measured.
    t.editor->setSize (c.startWidth, heightForWidth (c.startWidth, designHeightWithoutPanel));

    t.send (c.event, c.payload);

    EXPECT_EQ (t.editor->getWidth(), c.width);
    EXPECT_EQ (t.editor->getHeight(), c.height);
}

// Invalid or non-positive sizes leave the window at 1250 × 610. A width of 1010 snaps to 1000 and
// a huge one is limited to 2000. The heights follow width × design height / 1000: 1250 × 488 /
// 1000 = 610, and with design height 800, 1250 × 800 / 1000 = 1000. Only the exact design height
// of 800, as a number or as text, is accepted.
INSTANTIATE_TEST_SUITE_P (
    Payloads, WindowSizeEvents,
    ::testing::Values (SizeCase { "zeroWidth", "resizeWindowTo", json ("{\"w\": 0, \"h\": 500}"), 1250, 610 },
                       SizeCase { "negativeHeight", "resizeWindowTo", json ("{\"w\": 900, \"h\": -5}"), 1250, 610 },
                       SizeCase { "widthText", "resizeWindowTo", json ("{\"w\": \"wide\"}"), 1250, 610 },
                       SizeCase { "snapsWidth", "resizeWindowTo", json ("{\"w\": 1010}"), 1000, 488, 750 },
                       SizeCase { "hugeIsLimited", "resizeWindowTo", json ("{\"w\": 1e12, \"h\": 1e12}"), 2000, 976 },
                       SizeCase { "notAnObject", "resizeWindowTo", 42, 1250, 610 },
                       SizeCase { "reset", "resetWindowSize", json ("{}"), 1000, 488 },
                       SizeCase { "panelHeight", "setEditorDesignHeight", 800, 1250, 1000 },
                       SizeCase { "panelHeightText", "setEditorDesignHeight", "800", 1250, 1000 },
                       SizeCase { "nearPanelHeight", "setEditorDesignHeight", 801, 1250, 610 },
                       SizeCase { "objectHeight", "setEditorDesignHeight", json ("{\"h\": 800}"), 1250, 610 }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST (ExternalUrls, OnlyTheMakersSiteOpens)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    // Only https with the exact lower-case host, or its www form, followed by a slash is allowed.
    // Upper case, plain http, a longer host, a missing trailing slash, another scheme, a leading
    // space and the empty string are all refused.
    const Case cases[] { { "https://tarnwick.com/", true },
                         { "https://www.tarnwick.com/vellaris/manual", true },
                         { "HTTPS://TARNWICK.COM/", false },
                         { "http://tarnwick.com/", false },
                         { "https://tarnwick.com.example.org/", false },
                         { "https://tarnwick.com", false },
                         { "file:///etc/passwd", false },
                         { " https://tarnwick.com/", false },
                         { "", false } };

    for (const auto& c : cases)
        EXPECT_EQ (isAllowedExternalUrl (c.url), c.allowed) << c.url;
}

TEST (ArmClick, DoesNothingOutsideHostsThatAttributeClicks)
{
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    // The processor in this test has no wrapper type, so it is not running in a host that
    // attributes clicks.
    ASSERT_EQ (t.processor.wrapperType, juce::AudioProcessor::wrapperType_Undefined);

    t.send ("proToolsArmClick", json ("{\"x\": -50, \"y\": 20, \"index\": 7}"));

    // -1 means no control is armed, so the click was ignored.
    EXPECT_EQ (t.editor->getArmedControlIndex(), -1);
}

TEST (PageLog, KeepsTheFirst300Characters)
{
    struct Case
    {
        juce::var payload;
        juce::String line;
    };
    const auto longText = juce::String::repeatedString ("x", 1000);
    // The text is cut to 300 characters, a missing `text` logs an empty message, and a number is
    // logged as its string form, all after the "page: " prefix.
    const Case cases[] { { json ("{\"text\": \"hello\"}"), "page: hello" },
                         { juce::JSON::parse ("{\"text\": \"" + longText + "\"}"), "page: " + longText.substring (0, 300) },
                         { json ("{}"), "page: " },
                         { json ("{\"text\": 12}"), "page: 12" } };

    for (const auto& c : cases)
    {
        // A new editor for each case keeps the log lines of one case from matching another.
        EditorUnderTest t;
        ASSERT_NE (t.editor, nullptr);
        t.send ("twDiagLog", c.payload);
        EXPECT_TRUE (t.logged (c.line)) << c.line;
    }
}

TEST (PresetEvents, ReachThePagePresets)
{
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);

    t.send ("loadPreset", 3);

    EXPECT_EQ (t.processor.presetIndex.load(), 3);
    // The event both stores the index and writes a log line that names the preset.
    EXPECT_TRUE (t.logged ("preset loaded: #3 \"Dirty Chamber\""));
}

TEST (OddPayloads, NeverUpsetAnyListener)
{
    EditorUnderTest t;
    ASSERT_NE (t.editor, nullptr);
    // The payloads are void, a huge double, a negative number, text, an empty array, an object
    // with wrongly typed fields, and deep nesting.
    const juce::var payloads[] { juce::var(), juce::var (1.0e300), juce::var (-7), juce::var ("text"), json ("[]"),
                                 json ("{\"pair\": null, \"w\": [], \"h\": {}, \"x\": \"a\", \"name\": 5, \"url\": {}}"),
                                 json ("[[[[1]]]]") };

    for (const auto& [name, listener] : t.listeners)
        for (const auto& payload : payloads)
            listener (payload);
    // Removes any user preset file called "5" that a payload's numeric `name` may have saved
    // during the loop.
    UserPresetFiles().getUserPresetFile ("5").deleteFile();

    // After every listener has run on every payload, the pair and the window width must still lie
    // within their limits.
    EXPECT_LE (t.processor.surroundPair.load(), 8);
    EXPECT_GE (t.processor.surroundPair.load(), 0);
    EXPECT_GE (t.editor->getWidth(), vellaris::editor::minimumWidth);
    EXPECT_LE (t.editor->getWidth(), vellaris::editor::maximumWidth);
}
} // namespace
