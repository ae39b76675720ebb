// The editor without a window of its own, as a host holds it before showing it: construction,
// size operations and closing.
#include "common/ParameterIds.h"
#include "editor/BrowserOptions.h"
#include "editor/VellarisEditor.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Each line is compared from after its first double space. A line without one yields an empty
// string, which matches only an empty start.
int countLines (const VellarisProcessor& processor, const juce::String& start)
{
    int count = 0;
    for (const auto& line : const_cast<VellarisProcessor&> (processor).getDiagnostics().copyLogRing())
        if (line.fromFirstOccurrenceOf ("  ", false, false).startsWith (start))
            ++count;
    return count;
}

// Ownership moves to the returned pointer only after the cast succeeds; otherwise the original
// unique_ptr deletes the editor.
std::unique_ptr<VellarisEditor> openEditor (VellarisProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* vellarisEditor = dynamic_cast<VellarisEditor*> (editor.get());
    if (vellarisEditor == nullptr)
        return nullptr;
    editor.release();
    return std::unique_ptr<VellarisEditor> (vellarisEditor);
}

// The processor hears of the deletion while the editor still exists.
void closeEditor (VellarisProcessor& processor, std::unique_ptr<VellarisEditor>& editor)
{
    processor.editorBeingDeleted (editor.get());
    editor = nullptr;
}

// Fields: the lower panel and stored width to open with, then the expected width and height.
struct OpeningCase
{
    int lowerPanel, storedWidth, width, height;
};

class EditorOpening : public ::testing::TestWithParam<OpeningCase>
{
};

// The opening size comes from the stored width and the lower panel. The stored height is ignored,
// and the result is written back to the processor.
TEST_P (EditorOpening, TakesItsSizeFromTheState)
{
    const auto c = GetParam();
    VellarisProcessor processor;
    processor.lowerPanel = c.lowerPanel;
    processor.editorWidth = c.storedWidth;
    processor.editorHeight = 123; // never read back

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), c.height);
    EXPECT_EQ (processor.editorWidth.load(), c.width);
    EXPECT_EQ (processor.editorHeight.load(), c.height);
    EXPECT_EQ (countLines (processor, "window opened " + juce::String (c.width) + " x " + juce::String (c.height) + " at scale "), 1);
    closeEditor (processor, editor);
}

// Stored width 0 opens at 1000 wide. With panel 0 the height is 488; with panels 1 and 3 it is 800
// per 1000. A stored 600 rises to 650 and gets height 317. A stored 2500 is kept and gets height
// 1220, which is 2500 × 488 / 1000.
INSTANTIATE_TEST_SUITE_P (EditorWindow, EditorOpening,
                          ::testing::Values (OpeningCase { 0, 0, 1000, 488 }, OpeningCase { 3, 0, 1000, 800 },
                                             OpeningCase { 0, 600, 650, 317 }, OpeningCase { 1, 1500, 1500, 1200 },
                                             OpeningCase { 0, 2500, 2500, 1220 }));

TEST (EditorWindow, BindsEveryParameterAndFillsTheWindowWithTheBrowser)
{
    VellarisProcessor processor;
    EXPECT_TRUE (processor.hasEditor());

    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    // There is one relay per parameter ID and one attachment per parameter.
    EXPECT_EQ (editor->getRelays().size(), vellaris::params::getParameterIdList().size());
    EXPECT_EQ (editor->getNumAttachments(), (size_t) vellaris::params::numParameters);

    // Each relay announces its parameter ID to the page, in the list's order.
    const auto options = vellaris::editor::buildBrowserOptions (*editor);
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_FALSE (options.getAllowedOrigin().has_value()) << "only a build for working on the page admits another origin";
    juce::StringArray announced, ownKeys;
    // Every own key must come before every "__juce__sliders" entry, and each slider entry gives
    // one parameter ID.
    for (const auto& [key, value] : options.getInitialisationData())
    {
        if (key == "__juce__sliders")
            announced.add (value.toString());
        else
            EXPECT_TRUE (announced.isEmpty()) << key << " comes after the sliders";
        if (key != "__juce__sliders")
            ownKeys.add (key);
    }
    EXPECT_EQ (ownKeys.size(), 20);
    EXPECT_EQ (ownKeys[0], "hissEnabled");
    EXPECT_EQ (ownKeys[18], "channelMonitor");
    EXPECT_EQ (ownKeys[19], "parameterStates");
    ASSERT_EQ (announced.size(), (int) vellaris::params::getParameterIdList().size());
    for (int i = 0; i < announced.size(); ++i)
        EXPECT_EQ (announced[i], vellaris::params::getParameterIdList()[(size_t) i]);

    EXPECT_FALSE (editor->getWantsKeyboardFocus());
    EXPECT_EQ (editor->getConstrainer(), editor->getAspectConstrainer());
    EXPECT_TRUE (editor->isResizable());
    // -1 means the host maps no parameter to the editor itself.
    EXPECT_EQ (editor->getControlParameterIndex (*editor), -1);

    // The resize corner sits in the bottom-right corner, in front of JUCE's own.
    editor->setVisible (true);
    // A point two pixels inside the bottom-right corner finds the 16 × 16 corner component.
    auto* corner = editor->getComponentAt (editor->getWidth() - 2, editor->getHeight() - 2);
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (editor->getWidth() - 16, editor->getHeight() - 16, 16, 16));
    closeEditor (processor, editor);
}

TEST (EditorWindow, ResizingByTheCornerSnapsAndIsRemembered)
{
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    struct Case
    {
        int width, expectedWidth, expectedHeight;
    };
    for (const auto c : { Case { 1260, 1250, 610 }, Case { 1015, 1015, 495 }, Case { 600, 650, 317 }, Case { 1990, 2000, 976 } })
    {
        // Corner drags go through the constrainer: 1260 snaps to 1250, 1015 stays, 600 rises to
        // the 650 minimum, and 1990 snaps to 2000. Each height is about width × 488 / 1000, and
        // both sizes are stored.
        editor->setBoundsConstrained (editor->getBounds().withWidth (c.width));
        EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.width;
        EXPECT_EQ (processor.editorWidth.load(), c.expectedWidth);
        EXPECT_EQ (processor.editorHeight.load(), c.expectedHeight);
    }
    closeEditor (processor, editor);
}

TEST (EditorWindow, SizesFromTheHostSnapAtTheNextTick)
{
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // JUCE's wrapper holds the host's size to the limits and the aspect only, and gives it to
    // the editor as it is.
    struct Case
    {
        int designHeight, width, height, expectedWidth, expectedHeight;
    };
    // A size set straight from the host changes only at the next timerCallback. Widths of 1010 and
    // 1014 snap to 1000, but 1015 stays. 1262 snaps to 1250. At design height 800, 1240 × 992
    // becomes 1250 × 1000, and 1100 × 880 is left alone.
    for (const auto c : { Case { 488, 1010, 493, 1000, 488 }, Case { 488, 1014, 495, 1000, 488 }, Case { 488, 1015, 495, 1015, 495 },
                          Case { 488, 1262, 616, 1250, 610 }, Case { 800, 1240, 992, 1250, 1000 }, Case { 800, 1100, 880, 1100, 880 } })
    {
        editor->setDesignHeight (c.designHeight);
        editor->setBounds (0, 0, c.width, c.height);
        editor->timerCallback();
        EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.width;
        EXPECT_EQ (processor.editorWidth.load(), c.expectedWidth);
    }
    closeEditor (processor, editor);

    // A stored width is taken as it is, as before.
    processor.lowerPanel = 0;
    // Reopening with a stored 1010 keeps 1010 even after a tick; the snapping applies only to
    // sizes from the host.
    processor.editorWidth = 1010;
    editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    editor->timerCallback();
    EXPECT_EQ (editor->getWidth(), 1010);
    closeEditor (processor, editor);
}

TEST (EditorWindow, DesignHeightAndResetFollowTheLowerPanel)
{
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // Reset returns to 1000 wide at the design height, here 488.
    editor->resetWindowSize();
    EXPECT_EQ (editor->getBounds().getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 488);

    editor->setSize (1250, 610);
    // A new design height keeps the width and rescales the height: 1250 at 800 per 1000 gives
    // 1000. The limits 520 and 1600 match widths 650 and 2000 at that aspect.
    editor->setDesignHeight (800);
    EXPECT_EQ (editor->getWidth(), 1250);
    EXPECT_EQ (editor->getHeight(), 1000);
    EXPECT_EQ (editor->getAspectConstrainer()->getMinimumHeight(), 520);
    EXPECT_EQ (editor->getAspectConstrainer()->getMaximumHeight(), 1600);

    editor->setSize (1250, 900);
    editor->setDesignHeight (800); // already 800: nothing changes
    EXPECT_EQ (editor->getHeight(), 900);

    editor->resetWindowSize();
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 800);

    // The design height is set back first, so the reset afterwards gives 488 and stores it.
    editor->setDesignHeight (488);
    editor->setSize (1000, 800);
    editor->resetWindowSize();
    EXPECT_EQ (editor->getHeight(), 488);
    EXPECT_EQ (processor.editorHeight.load(), 488);
    closeEditor (processor, editor);
}

TEST (EditorWindow, DoubleClickOnTheCornerResetsTheSize)
{
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    editor->setSize (1500, 732);

    editor->setVisible (true);
    auto* corner = editor->getComponentAt (editor->getWidth() - 2, editor->getHeight() - 2);
    ASSERT_NE (corner, nullptr);
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> position { 4.0f, 4.0f };
    // A synthetic event with a click count of 2, whose event and originating component are both
    // the corner, is given straight to mouseDoubleClick.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, corner, corner, now,
                                  position, now, 2, false);
    corner->mouseDoubleClick (click);

    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 488);
    closeEditor (processor, editor);
}

// Closing clears editorShowing, zeroes the opened-at time and logs one closing line with the time
// the window was open.
TEST (EditorWindow, ClosingLogsOneLineAndClearsTheWindowState)
{
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (processor.getDiagnostics().getWindowOpenedAtMs(), 0);
    processor.editorShowing = true;

    closeEditor (processor, editor);

    EXPECT_FALSE (processor.editorShowing.load());
    EXPECT_EQ (processor.getDiagnostics().getWindowOpenedAtMs(), 0);
    EXPECT_EQ (countLines (processor, "window closed (open 00:00:00)"), 1);
    // Only one line starts with "window closed" at all.
    EXPECT_EQ (countLines (processor, "window closed"), 1);
}

TEST (EditorWindow, StartsNoBrowserBeforeItShows)
{
    // Hosts make editors only to ask whether there is one: such an editor never shows, and
    // starts no browser.
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    processor.editorShowing = true;

    // The timer keeps the flag current; the editor has no native window here.
    editor->setVisible (true);
    // On the tick, editorShowing goes false because there is no native window, and no browser is
    // created.
    editor->timerCallback();
    EXPECT_FALSE (processor.editorShowing.load());
    EXPECT_EQ (editor->getBrowser(), nullptr);
    closeEditor (processor, editor);
}
} // namespace

// With no user preset name, stored indexes 7 and 30 are kept, while 31 and -5 give -1. A user name
// missing from the list gives -1 whatever the stored index.
TEST (EditorWindow, CurrentPresetIsTheFactoryRowOrTheListedUserPreset)
{
    const struct
    {
        const char* userPresetName;
        int storedIndex, expected;
    } cases[] = {
        { "", 7, 7 },
        { "", 30, 30 },
        { "", 31, -1 }, // only a user preset name can make an index above the factory rows
        { "", -5, -1 },
        { "Not In The List", 3, -1 },
    };
    for (const auto& c : cases)
    {
        VellarisProcessor processor;
        processor.presetIndex = c.storedIndex;
        processor.setUserPresetName (c.userPresetName);

        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        // A precondition: the name must be absent from the list, compared ignoring case.
        ASSERT_EQ (editor->getUserPresetList().indexOf (c.userPresetName, true), -1);
        EXPECT_EQ (editor->getPagePresets().getCurrentPresetIndex(), c.expected) << c.userPresetName << " " << c.storedIndex;
        // The page's user presets object reports the same index under "presetIndex".
        EXPECT_EQ ((int) editor->getPagePresets().makeUserPresetsObject()["presetIndex"], c.expected);
        closeEditor (processor, editor);
    }
}
