#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace tw
{
/** The editor's page view: JUCE's browser that leaves keyboard focus with the host and never
    leaves the plug-in's own pages. Clicking the page does not take focus; the page hands it back
    to the host on its own.

    When the browser cannot show the page (WebKit is missing, its process does not start, fails,
    or stops answering and is ended by its helper program), it says so in place of the page, in
    the built-in page's colours, and logs why. */
class SafeWebBrowser : public juce::WebBrowserComponent, private juce::Timer
{
public:
    using Log = std::function<void (const juce::String&)>;

    /** `log` gets the line that says why the page is not shown. */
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

    /** The helper program's report of a browser it had to end arrives as a page-load error: it
        shows in place of the page. Other load errors are JUCE's to show. */
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

    void paint (juce::Graphics& g) override;
    void childrenChanged() override;

    /** Why the page is not shown; empty while the browser shows it or is starting. */
    const juce::String& getFailure() const noexcept { return failure; }

    /** Whether browsers of this process let the host see the page's keyboard and mouse input first:
        only in the Ableton Live family of hosts. Set by every browser that opens. */
    static bool isHostInputProcessingAllowed() noexcept;
    static bool allowsHostInputProcessing (juce::PluginHostType::HostType hostType) noexcept;

    /** Whether the browser may show this address: the plug-in's resource root and anything under
        it, and in a development build the development server's origin (empty: none). */
    static bool isAllowedPageAddress (const juce::String& url, const juce::String& developmentOrigin);

    /** How long the browser's window may take to come before the browser counts as not started;
        its helper program ends a browser that takes longer and says why before this. */
    static constexpr int startLimitMs = 15000;

private:
    void timerCallback() override;
    void showFailure (const juce::String& reason);

    Log log;
    juce::String failure;
};
} // namespace tw
