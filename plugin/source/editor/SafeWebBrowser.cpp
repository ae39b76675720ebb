#include "SafeWebBrowser.h"

#include "AsciiJson.h"
#include "BrowserHelperProtocol.h"
#include "WebAssets.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>

namespace tw
{
namespace
{
    std::atomic<bool> hostInputProcessingAllowed { true };

    /** JUCE talks to the browser's WebKit process through pipes. When that process cannot start (no
        display, say) or has ended, the next write raises SIGPIPE, whose default action would end the
        host with it; ignored, the write fails and the page stays blank. A host's own choice stays. */
    void keepHostAliveWhenTheBrowserProcessEnds()
    {
        struct sigaction current {};
        if (sigaction (SIGPIPE, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
            && current.sa_handler == SIG_DFL)
            std::signal (SIGPIPE, SIG_IGN);
    }

    /** JUCE loads WebKit and GTK into this process to find out whether they are there, and unloads
        them when JUCE shuts down. Their libraries start threads of their own that may still run
        then, and would crash in unmapped code: once loaded, they stay for the process's life. */
    void keepWebKitLoaded()
    {
        for (const auto* name : { "libwebkit2gtk-4.1.so", "libwebkit2gtk-4.0.so", "libgtk-3.so", "libglib-2.0.so" })
            if (auto* handle = dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
                dlclose (handle);
    }

    /** Whether JUCE found WebKit: it keeps the library loaded when it has. */
    bool isWebKitLoaded()
    {
        for (const auto* name : { "libwebkit2gtk-4.1.so", "libwebkit2gtk-4.0.so" })
            if (auto* handle = dlopen (name, RTLD_LAZY | RTLD_NOLOAD))
            {
                dlclose (handle);
                return true;
            }
        return false;
    }

    /** In place of the page: what the built-in page would say, in its colours. */
    void drawFailure (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& reason)
    {
        const juce::Colour background (0xff181617), text (0xfff5f3e0);
        g.fillAll (background);

        juce::AttributedString notice;
        notice.setJustification (juce::Justification::topLeft);
        notice.append ("VELLARIS - WebUI not shown\n\n", juce::FontOptions (24.0f, juce::Font::bold), text);
        notice.append ("The plugin is running, but its window's browser cannot show the page: " + reason + ".\n\n"
                           + "Close the window and open it again. If this happens again, check that the disk that "
                             "holds your home folder has free space.",
                       juce::FontOptions (15.0f), text);

        const auto area = bounds.reduced (24).withSizeKeepingCentre (juce::jmin (640, bounds.getWidth() - 48), bounds.getHeight() - 48);
        juce::TextLayout layout;
        layout.createLayout (notice, (float) area.getWidth());
        const auto height = juce::jmin (layout.getHeight(), (float) area.getHeight());
        layout.draw (g, area.toFloat().withSizeKeepingCentre ((float) area.getWidth(), height));
    }

    const juce::WebBrowserComponent::Options& prepareProcess (const juce::WebBrowserComponent::Options& options)
    {
        hostInputProcessingAllowed = SafeWebBrowser::allowsHostInputProcessing (juce::PluginHostType().type);
        keepHostAliveWhenTheBrowserProcessEnds();
        return options;
    }
} // namespace

SafeWebBrowser::SafeWebBrowser (const juce::WebBrowserComponent::Options& options, Log logLine)
    : juce::WebBrowserComponent (prepareProcess (options)), log (std::move (logLine))
{
    keepWebKitLoaded();
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    if (isWebKitLoaded())
        startTimer (startLimitMs);
    else
        showFailure ("WebKitGTK cannot be loaded (libwebkit2gtk-4.1.so, which the package libwebkit2gtk-4.1-dev installs)");
}

SafeWebBrowser::~SafeWebBrowser() = default;

bool SafeWebBrowser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    if (! errorInfo.startsWith (browserhelper::failureMarker))
        return juce::WebBrowserComponent::pageLoadHadNetworkError (errorInfo);

    showFailure (errorInfo.fromFirstOccurrenceOf (browserhelper::failureMarker, false, false));
    return false;
}

void SafeWebBrowser::paint (juce::Graphics& g)
{
    if (failure.isEmpty())
        juce::WebBrowserComponent::paint (g);
    else
        drawFailure (g, getLocalBounds(), failure);
}

void SafeWebBrowser::childrenChanged()
{
    // The browser's window lies above anything drawn here: once the page cannot be shown, it goes.
    if (failure.isNotEmpty() && getNumChildComponents() > 0)
        removeAllChildren();
}

void SafeWebBrowser::timerCallback()
{
    stopTimer();

    // JUCE adds the browser's window as this component's child once the browser has started.
    if (getNumChildComponents() == 0)
        showFailure ("the browser did not start within " + juce::String (startLimitMs / 1000) + " s");
}

void SafeWebBrowser::showFailure (const juce::String& reason)
{
    stopTimer();
    if (failure.isNotEmpty())
        return;

    failure = reason;
    if (log != nullptr)
        log ("page NOT shown: " + reason);
    childrenChanged();
    repaint();
}

bool SafeWebBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey
           && ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown());
}

bool SafeWebBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return isAllowedPageAddress (newURL, vellaris::web::developmentOrigin().value_or (juce::String()));
}

void SafeWebBrowser::emitToPage (const juce::Identifier& eventId, const juce::var& payload)
{
    emitEventIfBrowserIsVisible (eventId, vellaris::editor::asciiJson (payload));
}

bool SafeWebBrowser::isAllowedPageAddress (const juce::String& url, const juce::String& developmentOrigin)
{
    // Byte for byte, and an origin only when followed by its path: "juce://juce.backend.evil/"
    // and "http://localhost:51730/" are other places.
    const auto& root = juce::WebBrowserComponent::getResourceProviderRoot();
    if (root.isNotEmpty() && url.startsWith (root))
        return true;

    return developmentOrigin.isNotEmpty() && (url == developmentOrigin || url.startsWith (developmentOrigin + "/"));
}

bool SafeWebBrowser::isHostInputProcessingAllowed() noexcept
{
    return hostInputProcessingAllowed.load();
}

bool SafeWebBrowser::allowsHostInputProcessing (juce::PluginHostType::HostType hostType) noexcept
{
    using Host = juce::PluginHostType;
    switch (hostType)
    {
        case Host::AbletonLive6:
        case Host::AbletonLive7:
        case Host::AbletonLive8:
        case Host::AbletonLive9:
        case Host::AbletonLive10:
        case Host::AbletonLive11:
        case Host::AbletonLiveGeneric:
            return true;
        default:
            return false;
    }
}
} // namespace tw
