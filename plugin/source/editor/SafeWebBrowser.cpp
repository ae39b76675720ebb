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

    const juce::WebBrowserComponent::Options& prepareProcess (const juce::WebBrowserComponent::Options& options)
    {
        hostInputProcessingAllowed = SafeWebBrowser::allowsHostInputProcessing (juce::PluginHostType().type);
        keepHostAliveWhenTheBrowserProcessEnds();
        return options;
    }
} // namespace

SafeWebBrowser::SafeWebBrowser (const juce::WebBrowserComponent::Options& options, Log logLine)
    : juce::WebBrowserComponent (prepareProcess (options)),
      watch (std::move (logLine)),
      dataFolder (options.getWinWebView2BackendOptions().getUserDataFolder())
{
    keepWebKitLoaded();
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    webKitLoaded = isWebKitLoaded();
    if (webKitLoaded)
        startTimer (juce::jmax (1, pageStartLimitMs - (int) (juce::Time::getMillisecondCounter() - startedAtMs)));
    else if (watch.failed (explainPageStart (observe())))
        showProblem();
}

SafeWebBrowser::~SafeWebBrowser() = default;

bool SafeWebBrowser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    auto seen = observe();
    if (errorInfo == browserhelper::helperEndedError)
        seen.helperEnded = true;
    else if (errorInfo.startsWith (browserhelper::failureMarker))
        seen.browserReport = errorInfo.fromFirstOccurrenceOf (browserhelper::failureMarker, false, false);
    else
        return juce::WebBrowserComponent::pageLoadHadNetworkError (errorInfo);

    if (watch.failed (explainPageStart (seen)))
        showProblem();
    return false;
}

void SafeWebBrowser::pageStarted()
{
    stopTimer();
    if (! watch.pageStarted ((juce::Time::getMillisecondCounter() - startedAtMs) / 1000.0))
        return;

    if (windowSetAside != nullptr)
        addAndMakeVisible (windowSetAside.getComponent());
    windowSetAside = nullptr;
    repaint();
}

void SafeWebBrowser::paint (juce::Graphics& g)
{
    if (const auto& problem = watch.getProblem())
        drawPageStartNotice (g, getLocalBounds(), *problem);
    else
        juce::WebBrowserComponent::paint (g);
}

void SafeWebBrowser::childrenChanged()
{
    // JUCE adds the browser's window as this component's only child once the browser shows it.
    if (getNumChildComponents() == 0)
        return;
    windowShown = true;

    // The browser's window lies above anything drawn here: while the notice shows, it goes,
    // kept aside for a page that may still start.
    if (watch.getProblem())
    {
        windowSetAside = watch.isFinal() ? nullptr : getChildComponent (getNumChildComponents() - 1);
        removeAllChildren();
    }
}

void SafeWebBrowser::timerCallback()
{
    stopTimer();
    if (watch.boundPassed (explainPageStart (observe())))
        showProblem();
}

PageStartObservation SafeWebBrowser::observe() const
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    PageStartObservation seen;
    seen.webKitLoaded = webKitLoaded;
    seen.windowShown = windowShown;
    if (dataFolder != juce::File())
        seen.dataFolder = FolderSpace::of (dataFolder);
    seen.sharedDataFolder = FolderSpace::of (home.getChildFile (".local/share"));
    seen.helperFolder = FolderSpace::of (juce::File::getSpecialLocation (juce::File::tempDirectory));
    return seen;
}

void SafeWebBrowser::showProblem()
{
    stopTimer();
    if (watch.isFinal())
        windowSetAside = nullptr;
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
