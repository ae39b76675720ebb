#include "WindowHelpers.h"

namespace tw
{
bool isShowingAndNotMinimised (const juce::Component& editor)
{
    if (! editor.isShowing())
        return false;

    auto* peer = editor.getPeer();
    if (peer == nullptr || ! peer->isShowing())
        return false;

    // An editor embedded in a host window is hidden with it: X11 reports it as not viewable, which
    // the peer's showing test covers. A window of its own can also be iconified.
    return ! peer->isMinimised();
}

ScopedWindowDpiAwareness::ScopedWindowDpiAwareness (juce::Component&) {}

ScopedWindowDpiAwareness::~ScopedWindowDpiAwareness() = default;
} // namespace tw
