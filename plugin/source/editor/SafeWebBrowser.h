#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace tw
{
/** The editor's page view: JUCE's browser that leaves keyboard focus with the host. Clicking the
    page does not take focus; the page hands it back to the host on its own. */
class SafeWebBrowser : public juce::WebBrowserComponent
{
public:
    explicit SafeWebBrowser (const juce::WebBrowserComponent::Options& options);
    ~SafeWebBrowser() override;

    /** Consumes a bare Escape, so it does not close the host's window; passes every other key on. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Whether browsers of this process let the host see the page's keyboard and mouse input first:
        only in the Ableton Live family of hosts. Set by every browser that opens. */
    static bool isHostInputProcessingAllowed() noexcept;
    static bool allowsHostInputProcessing (juce::PluginHostType::HostType hostType) noexcept;
};
} // namespace tw
