#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace tw
{
/** The editor's page view: JUCE's browser that leaves keyboard focus with the host and never
    leaves the plug-in's own pages. Clicking the page does not take focus; the page hands it back
    to the host on its own. */
class SafeWebBrowser : public juce::WebBrowserComponent
{
public:
    explicit SafeWebBrowser (const juce::WebBrowserComponent::Options& options);
    ~SafeWebBrowser() override;

    /** Consumes a bare Escape, so it does not close the host's window; passes every other key on. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Refuses every address outside the plug-in's own pages: the browser gives the native bridge
        to whatever page it shows. */
    bool pageAboutToLoad (const juce::String& newURL) override;

    /** Sends an event to the page while the browser is visible, its payload as ASCII-only JSON.
        Every native event for the page goes through here. */
    void emitToPage (const juce::Identifier& eventId, const juce::var& payload);

    /** Whether browsers of this process let the host see the page's keyboard and mouse input first:
        only in the Ableton Live family of hosts. Set by every browser that opens. */
    static bool isHostInputProcessingAllowed() noexcept;
    static bool allowsHostInputProcessing (juce::PluginHostType::HostType hostType) noexcept;

    /** Whether the browser may show this address: the plug-in's resource root and anything under
        it, and in a development build the development server's origin (empty: none). */
    static bool isAllowedPageAddress (const juce::String& url, const juce::String& developmentOrigin);
};
} // namespace tw
