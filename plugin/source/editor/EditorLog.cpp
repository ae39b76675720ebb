#include "EditorLog.h"

#include "diagnostics/LogLineFormat.h"

namespace vellaris::editor
{
// Stores the opening time first, so logEditorClosed can measure from it. The scale is the
// component's approximate display scale, logged with two decimals.
void logEditorOpened (tw::Diagnostics& diagnostics, const juce::Component& editor)
{
    diagnostics.setWindowOpenedAtMs (juce::Time::currentTimeMillis());
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&editor);
    diagnostics.log ("window opened " + juce::String (editor.getWidth()) + " x " + juce::String (editor.getHeight())
                     + " at scale " + juce::String (scale, 2));
}

void logEditorClosed (tw::Diagnostics& diagnostics)
{
    // The open duration is the current time minus the stored opening time; afterwards that time is
    // reset to 0.
    const auto openFor = juce::Time::currentTimeMillis() - diagnostics.getWindowOpenedAtMs();
    diagnostics.log ("window closed (open " + tw::formatDuration (openFor) + ")");
    diagnostics.setWindowOpenedAtMs (0);
}
} // namespace vellaris::editor
