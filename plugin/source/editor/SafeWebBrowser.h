#pragma once

#include "PageStartWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace tw
{
namespace detail
{
    /** When a browser's construction began: JUCE's part of it (loading WebKit, starting the
        browser's process) can take seconds on a busy machine, and they count towards the page's
        time to start. */
    struct ConstructionStart
    {
        const juce::uint32 startedAtMs = juce::Time::getMillisecondCounter();
    };
} // namespace detail

/** The editor's page view: JUCE's browser that leaves keyboard focus with the host and never
    leaves the plug-in's own pages. Clicking the page does not take focus; the page hands it back
    to the host on its own.

    When the page does not start (WebKit is missing, the browser's helper program does not run,
    the browser fails or is ended by its helper, or the page has not started within
    pageStartLimitMs), it says why in place of the page, with the folder concerned, and logs it.
    A page that starts late after all takes its place back. */
class SafeWebBrowser : private detail::ConstructionStart, public juce::WebBrowserComponent, private juce::Timer
{
public:
    using Log = std::function<void (const juce::String&)>;

    /** `log` gets the lines that say why the page is not shown. The page's time to start runs
        from the start of this. */
    explicit SafeWebBrowser (const juce::WebBrowserComponent::Options& options, Log log = {});
    ~SafeWebBrowser() override;

    /** Consumes a bare Escape, so it does not close the host's window; passes every other key on. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Refuses every address outside the plug-in's own pages: the browser gives the native bridge
        to whatever page it shows. */
    bool pageAboutToLoad (const juce::String& newURL) override;

    /** Sends an event to the page while the browser is visible, its payload as ASCII-only JSON.
        Every native event for the page goes through here. */
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload);

    /** The helper program's report of a browser it had to end, and JUCE's word that the helper
        ended before the browser showed its window, arrive as page-load errors: they show in
        place of the page. Other load errors are JUCE's to show. */
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

    /** The page has started: it has built its face. */
    void pageStarted();

    void paint (juce::Graphics& g) override;
    void childrenChanged() override;

    /** Why the page is not shown, as logged; empty while the browser shows it or is starting. */
    juce::String getFailure() const { return watch.getProblem() ? watch.getProblem()->logLine : juce::String(); }

    /** Whether browsers of this process let the host see the page's keyboard and mouse input first:
        only in the Ableton Live family of hosts. Set by every browser that opens. */
    static bool isHostInputProcessingAllowed() noexcept;
    static bool allowsHostInputProcessing (juce::PluginHostType::HostType hostType) noexcept;

    /** Whether the browser may show this address: the plug-in's resource root and anything under
        it, and in a development build the development server's origin (empty: none). */
    static bool isAllowedPageAddress (const juce::String& url, const juce::String& developmentOrigin);

private:
    void timerCallback() override;
    PageStartObservation observe() const;
    void showProblem();

    PageStartWatch watch;
    juce::File dataFolder;
    bool webKitLoaded = false, windowShown = false;
    // The browser's window while the notice covers a page that may still start.
    juce::Component::SafePointer<juce::Component> windowSetAside;
};
} // namespace tw
