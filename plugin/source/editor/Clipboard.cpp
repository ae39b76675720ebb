/*
 * Puts the Clipboard interface onto JUCE's system clipboard; the factory returns it shared, so
 * timer callbacks can keep it alive.
 */
#include "Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellaris::editor
{
namespace
{
class SystemClipboard final : public Clipboard
{
public:
    void copyText (const juce::String& text) override { juce::SystemClipboard::copyTextToClipboard (text); }
    juce::String readText() override { return juce::SystemClipboard::getTextFromClipboard(); }
};
} // namespace

std::shared_ptr<Clipboard> makeSystemClipboard()
{
    return std::make_shared<SystemClipboard>();
}
} // namespace vellaris::editor
