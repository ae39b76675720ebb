#pragma once

#include "diagnostics/Diagnostics.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellaris::editor
{
/** Notes the time the window opened and logs its size and display scale. */
void logEditorOpened (tw::Diagnostics& diagnostics, const juce::Component& editor);

/** Logs how long the window was open and clears the opening time. */
void logEditorClosed (tw::Diagnostics& diagnostics);
} // namespace vellaris::editor
