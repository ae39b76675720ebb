/*
 * Assembles the options the editor's browser is created with, chaining JUCE's builder calls in a
 * fixed order: the backend and its per-process data folder, native integration and the
 * control-index receiver, the resource provider, then one event listener per page event, one
 * initialisation value per named start value, and finally the options of every parameter relay.
 * Each builder call returns a new Options, so each loop reassigns the result.
 */
#include "BrowserOptions.h"

#include "AsciiJson.h"
#include "BrowserDataFolder.h"
#include "InitialisationData.h"
#include "PageEvents.h"
#include "VellarisEditor.h"
#include "WebAssets.h"

namespace vellaris::editor
{
juce::WebBrowserComponent::Options buildBrowserOptions (VellarisEditor& editor)
{
    using Options = juce::WebBrowserComponent::Options;

    // Calling tw::getWebViewUserDataFolder here also cleans the folders of ended processes, once
    // each time the options are built.
    auto options = Options {}
                       .withBackend (Options::Backend::webview2)
                       .withWinWebView2Options (Options::WinWebView2 {}.withUserDataFolder (tw::getWebViewUserDataFolder()))
                       .withNativeIntegrationEnabled()
                       .withOptionsFrom (editor.getControlParameterIndexReceiver())
                       .withResourceProvider (web::serveWebResource, web::developmentOrigin());

    // The listeners are moved out of the returned list, so each is handed to the options only
    // once.
    for (auto& [event, listener] : makePageEventListeners (editor))
        options = options.withEventListener (event, std::move (listener));

    const auto& presets = editor.getPagePresets();
    // Each start value is passed through asciiJson before it is handed to the page.
    for (auto& [key, value] : makeInitialisationData (editor.getProcessor(), presets.getCurrentPresetIndex(),
                                                      presets.makeUserPresetsObject()))
        options = options.withInitialisationData (key, asciiJson (value));

    // Relays are added after everything else, one withOptionsFrom call per relay.
    for (auto& relay : editor.getRelays())
        options = options.withOptionsFrom (*relay);

    return options;
}
} // namespace vellaris::editor
