// The keyboard between the page and the host: which keys the editor's window passes on to the
// page, and the page's last word before the editor closes.
#include "editor/PageClosing.h"
#include "editor/PageKeyboard.h"

#include <gtest/gtest.h>

namespace
{
using namespace vellaris::editor;

TEST (PageKeyboard, PassesABareEscapeToThePageAndLeavesEveryOtherKeyToTheHost)
{
    juce::Component editor;
    juce::StringArray sent;
    PageKeyboard keyboard (editor, [] { return nullptr; },
                           [&] (const juce::Identifier& event, const juce::var& payload)
                           { sent.add (event.toString() + " " + juce::JSON::toString (payload, true)); });

    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case
    {
        KeyPress key;
        bool passed;
    };
    for (const auto& c : { Case { KeyPress (KeyPress::escapeKey), true }, Case { KeyPress (27, ModifierKeys::shiftModifier, 0), false },
                           Case { KeyPress (27, ModifierKeys::ctrlModifier, 0), false },
                           Case { KeyPress (27, ModifierKeys::altModifier, 0), false }, Case { KeyPress (KeyPress::returnKey), false },
                           Case { KeyPress ('a'), false }, Case { KeyPress (KeyPress::spaceKey), false } })
    {
        sent.clear();
        EXPECT_EQ (keyboard.keyPressed (c.key, &editor), c.passed) << c.key.getTextDescription();
        EXPECT_EQ (sent, c.passed ? juce::StringArray ("hostKeyDown {\"key\": \"Escape\"}") : juce::StringArray())
            << c.key.getTextDescription();
    }
}

TEST (PageKeyboard, ReleasesAfterADoubleClicksTimeUnlessThePageWantsTheKeysAgain)
{
    juce::Component editor;
    PageKeyboard keyboard (editor, [] { return nullptr; }, [] (const juce::Identifier&, const juce::var&) {});
    const auto doubleClick = (juce::uint32) juce::MouseEvent::getDoubleClickTimeout();

    // The millisecond counter wraps; the time still counts from the release.
    for (const juce::uint32 releasedAt : { 1000u, 0xffffff00u })
    {
        keyboard.setPageWantsKeys (true);
        keyboard.releaseToHost (releasedAt);
        EXPECT_FALSE (keyboard.pageWantsKeys());
        keyboard.tick (releasedAt + doubleClick - 1);
        EXPECT_TRUE (keyboard.isReleasePending());
        keyboard.tick (releasedAt + doubleClick);
        EXPECT_FALSE (keyboard.isReleasePending());

        // The second click of a double-click, or a field it opened, asks again in time.
        keyboard.releaseToHost (releasedAt);
        keyboard.tick (releasedAt + doubleClick / 2);
        EXPECT_TRUE (keyboard.isReleasePending());
        keyboard.setPageWantsKeys (true);
        EXPECT_FALSE (keyboard.isReleasePending());
        EXPECT_TRUE (keyboard.pageWantsKeys());
    }
}

TEST (PageClosing, CarriesOutWhatThePageSentBeforeItAnswered)
{
    // The page's events reach the editor as messages, posted by the browser's reader in order.
    PageClosing closing;
    bool saved = false;
    closing.pageStarted();
    closing.finish ([&]
                    {
                        juce::MessageManager::callAsync ([&] { saved = true; });
                        juce::MessageManager::callAsync ([&] { closing.pageAnswered(); });
                    });
    EXPECT_TRUE (saved);
}

TEST (PageClosing, AsksNoPageThatNeverStartedAndStopsWaitingForASilentOne)
{
    int asked = 0;
    PageClosing never;
    never.finish ([&] { ++asked; });
    EXPECT_EQ (asked, 0);

    PageClosing silent;
    silent.pageStarted();
    silent.finish ([&] { ++asked; });
    EXPECT_EQ (asked, 1);
}
} // namespace
