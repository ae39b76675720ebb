#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{
/** Whether the editor is on screen: showing, with a native window that shows and is not minimised. */
bool isShowingAndNotMinimised (const juce::Component& editor);

/** Held around every size change the editor makes itself, so the window's own display scaling rules
    the size arithmetic whatever the host thread's setting. On X11 a window has no per-thread scaling
    mode: JUCE's scale factor already belongs to the window, so there is nothing to switch. */
class ScopedWindowDpiAwareness
{
public:
    explicit ScopedWindowDpiAwareness (juce::Component& editor);
    ~ScopedWindowDpiAwareness();

    JUCE_DECLARE_NON_COPYABLE (ScopedWindowDpiAwareness)
};
} // namespace tw
