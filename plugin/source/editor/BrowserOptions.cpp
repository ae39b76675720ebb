#include "BrowserOptions.h"

#include "BrowserDataFolder.h"
#include "PageEvents.h"
#include "VellarisEditor.h"
#include "WebAssets.h"

namespace vellaris::editor
{
juce::WebBrowserComponent::Options buildBrowserOptions (VellarisEditor& editor)
{
    using Options = juce::WebBrowserComponent::Options;

    auto options = Options {}
                       .withBackend (Options::Backend::webview2)
                       .withWinWebView2Options (Options::WinWebView2 {}.withUserDataFolder (tw::getWebViewUserDataFolder()))
                       .withNativeIntegrationEnabled()
                       .withOptionsFrom (editor.getControlParameterIndexReceiver())
                       .withResourceProvider (web::serveWebResource, juce::String (web::developmentOrigin));

    for (auto& relay : editor.getRelays())
        options = options.withOptionsFrom (*relay);

    for (auto& [event, listener] : makePageEventListeners (editor))
        options = options.withEventListener (event, std::move (listener));

    return options;
}
} // namespace vellaris::editor
