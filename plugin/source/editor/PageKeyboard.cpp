#include "PageKeyboard.h"

namespace vellaris::editor
{
namespace
{
    bool isBareEscape (const juce::KeyPress& key) noexcept
    {
        const auto modifiers = key.getModifiers();
        return key.getKeyCode() == juce::KeyPress::escapeKey
               && ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown());
    }
} // namespace

PageKeyboard::PageKeyboard (juce::Component& editorToWatch, std::function<juce::Component*()> browserOfPage, EmitToPage emit)
    : editor (editorToWatch), browser (std::move (browserOfPage)), emitToPage (std::move (emit))
{
}

PageKeyboard::~PageKeyboard()
{
    stopListening();
}

void PageKeyboard::setPageWantsKeys (bool shouldHaveKeys)
{
    wanted = shouldHaveKeys;
    if (! wanted)
        return;

    releasePending = false;
    // The page may ask after the keyboard has gone: the browser does not take it back by itself.
    giveToBrowser();
}

void PageKeyboard::releaseToHost (juce::uint32 nowMs)
{
    wanted = false;
    releasePending = true;
    releaseDueMs = nowMs + (juce::uint32) juce::MouseEvent::getDoubleClickTimeout();
}

void PageKeyboard::tick (juce::uint32 nowMs)
{
    if (releasePending && (juce::int32) (nowMs - releaseDueMs) >= 0)
    {
        releasePending = false;
        giveToHost();
        return;
    }

    auto* peer = editor.getPeer();
    // Only while the window has the keyboard: the user may have given it to another window.
    if (wanted && peer != nullptr && peer->isFocused())
        giveToBrowser();
}

void PageKeyboard::giveToBrowser()
{
    auto* page = browser();
    if (page == nullptr || page->hasKeyboardFocus (true))
        return;

    // The browser itself never takes the focus (a click on the page must not take it from the
    // host); its view inside, the embedded browser window, does.
    for (auto* child : page->getChildren())
        if (child->getWantsKeyboardFocus() && child->isShowing())
        {
            child->grabKeyboardFocus();
            return;
        }
}

void PageKeyboard::giveToHost()
{
    auto* peer = editor.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

    // An embedded X11 window has no owner chain to climb: giving up our own focus lets the
    // host's window take the keys again.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && editor.isParentOf (focused))
        focused->giveAwayKeyboardFocus();
    editor.giveAwayKeyboardFocus();
}

void PageKeyboard::listenToWindow()
{
    stopListening();

    // Keys reach the component that has the focus and then its parents; with nothing in the
    // window focused they reach its top.
    for (auto* component : { editor.getTopLevelComponent(), browser() })
        if (component != nullptr)
        {
            component->addKeyListener (this);
            listenedTo.add (component);
        }
}

void PageKeyboard::stopListening()
{
    for (auto& component : listenedTo)
        if (component != nullptr)
            component->removeKeyListener (this);
    listenedTo.clear();
}

bool PageKeyboard::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (! isBareEscape (key))
        return false;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("key", "Escape");
    emitToPage (keyEvent, juce::var (payload));
    return true;
}
} // namespace vellaris::editor
