/*
 * Sends fake pointer, wheel and key events through the XTest extension over one X connection,
 * opened in the constructor and closed in the destructor. DisplayHandle holds that connection so
 * the header needs no Xlib types. Every action checks isAvailable first, so without a display or
 * without XTest all calls do nothing or return false. Each event is flushed at once so it reaches
 * the server without waiting. Typing maps a printable ASCII character to its keysym, then to a
 * keycode, and adds Shift when the key's unshifted symbol differs.
 */
#include "SyntheticInput.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vellaris::host
{
struct SyntheticInput::DisplayHandle
{
    Display* display = nullptr;
};

SyntheticInput::SyntheticInput() : display (std::make_unique<DisplayHandle>())
{
    display->display = XOpenDisplay (nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Without XTest the connection is closed and cleared, so isAvailable reports false from then
    // on.
    if (display->display != nullptr && ! XTestQueryExtension (display->display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (display->display);
        display->display = nullptr;
    }
}

SyntheticInput::~SyntheticInput()
{
    // The connection is closed only if construction left one open.
    if (display->display != nullptr)
        XCloseDisplay (display->display);
}

bool SyntheticInput::isAvailable() const noexcept
{
    return display->display != nullptr;
}

void SyntheticInput::flush()
{
    // Reached only after an isAvailable check has held, so the connection is open.
    XFlush (display->display);
}

void SyntheticInput::moveTo (int x, int y)
{
    if (! isAvailable())
        return;
    // Screen -1 makes XTest use the screen the pointer is currently on.
    XTestFakeMotionEvent (display->display, -1, x, y, CurrentTime);
    flush();
}

void SyntheticInput::press (int button)
{
    if (! isAvailable())
        return;
    XTestFakeButtonEvent (display->display, (unsigned int) button, True, CurrentTime);
    flush();
}

void SyntheticInput::release (int button)
{
    if (! isAvailable())
        return;
    XTestFakeButtonEvent (display->display, (unsigned int) button, False, CurrentTime);
    flush();
}

void SyntheticInput::wheel (int steps)
{
    // X reports wheel steps as presses of buttons 4 (up) and 5 (down).
    const auto button = steps < 0 ? 4 : 5;
    // Zero steps sends nothing. With -3, button 4 is pressed and released three times.
    for (int i = 0; i < std::abs (steps); ++i)
    {
        press (button);
        release (button);
    }
}

bool SyntheticInput::keyForKeysym (unsigned long keysym, bool down)
{
    if (! isAvailable())
        return false;
    // Keycode 0 means no key in the current keymap produces this keysym.
    const auto code = XKeysymToKeycode (display->display, (KeySym) keysym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent (display->display, code, down ? True : False, CurrentTime);
    flush();
    return true;
}

bool SyntheticInput::key (const juce::String& keysymName, bool down)
{
    // An unknown name gives NoSymbol, and the short-circuit then skips the key event. A name such
    // as "Return" resolves normally.
    const auto keysym = XStringToKeysym (keysymName.toRawUTF8());
    return keysym != NoSymbol && keyForKeysym (keysym, down);
}

bool SyntheticInput::type (const juce::String& text)
{
    // Typing stops at the first character that cannot be typed. The characters before it have
    // already been sent.
    for (auto c : text)
        if (! typeCharacter (c))
            return false;
    return true;
}

bool SyntheticInput::typeCharacter (juce::juce_wchar c)
{
    // Only codes 0x20–0x7e are accepted. Control characters and anything beyond ASCII return
    // false.
    if (! isAvailable() || c < 0x20 || c > 0x7e)
        return false;

    // Printable ASCII characters are their own keysyms.
    const auto keysym = (KeySym) c;
    const auto code = XKeysymToKeycode (display->display, keysym);
    if (code == 0)
        return false;
    // Shift is needed when the key's first-level symbol is not this keysym. For 'A' (0x41) the key
    // yields 'a' (0x61) unshifted, so Shift is pressed.
    const bool shifted = XkbKeycodeToKeysym (display->display, code, 0, 0) != keysym;

    if (shifted)
        keyForKeysym (XK_Shift_L, true);
    XTestFakeKeyEvent (display->display, code, True, CurrentTime);
    XTestFakeKeyEvent (display->display, code, False, CurrentTime);
    if (shifted)
        keyForKeysym (XK_Shift_L, false);
    flush();
    return true;
}
} // namespace vellaris::host
