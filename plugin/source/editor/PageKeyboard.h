#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vellaris::editor
{
/** Who gets the keys typed into the editor's window. The host keeps them, except while the page
    wants them (a pointer is down on it, a text field has focus or a drag runs): then the browser
    gets the keyboard and keeps it until the page lets it go. A bare Escape that reaches the window
    outside the page goes on to the page as the same key, so Escape closes the page's dialog or
    panel whoever has the focus. Message thread only. */
class PageKeyboard : public juce::KeyListener
{
public:
    using EmitToPage = std::function<void (const juce::Identifier&, const juce::var&)>;

    /** The event that carries a key to the page: {key}. */
    static inline const juce::Identifier keyEvent { "hostKeyDown" };

    /** `browser` answers the page's browser, or nothing before it opens. */
    PageKeyboard (juce::Component& editor, std::function<juce::Component*()> browser, EmitToPage emitToPage);
    ~PageKeyboard() override;

    /** The page wants the keys, or no longer does (webViewWantsKeys). */
    void setPageWantsKeys (bool wanted);
    bool pageWantsKeys() const noexcept { return wanted; }

    /** The page hands the keyboard back (releaseKeyboardToHost). The host gets it a double-click's
        time later unless the page wants it again meanwhile: the page decides to let go a moment
        after a click, and its word arrives later still, when the second click of a double-click
        may already have given the page the keyboard again. */
    void releaseToHost (juce::uint32 nowMs);
    bool isReleasePending() const noexcept { return releasePending; }

    /** Called by the editor's timer: hands a released keyboard to the host once its time has
        come; while the page wants the keys and the window has the keyboard, gives it back to the
        browser when anything else in the window took it. */
    void tick (juce::uint32 nowMs);

    /** Listens where keys arrive that no one in the window holds: at the window's top and at the
        browser. Called whenever the browser opens or the editor moves to another window. */
    void listenToWindow();

    /** Passes a bare Escape on to the page and consumes it; every other key goes on to the host. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    void giveToBrowser();
    void giveToHost();
    void stopListening();

    juce::Component& editor;
    std::function<juce::Component*()> browser;
    EmitToPage emitToPage;
    bool wanted = false;
    bool releasePending = false;
    juce::uint32 releaseDueMs = 0;
    juce::Array<juce::Component::SafePointer<juce::Component>> listenedTo;

    JUCE_DECLARE_NON_COPYABLE (PageKeyboard)
};
} // namespace vellaris::editor
