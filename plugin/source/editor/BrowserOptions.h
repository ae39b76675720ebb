#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class VellarisEditor;

namespace vellaris::editor
{
/** Everything the editor's browser is made with: the data folder and native integration, the
    control-index receiver, the resource provider, the listeners for the page's events, the data
    the page starts from and the parameter relays. */
juce::WebBrowserComponent::Options buildBrowserOptions (VellarisEditor& editor);
} // namespace vellaris::editor
