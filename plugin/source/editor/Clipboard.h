#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::editor
{
/** Copying text to the clipboard and reading it back; tests put their own in place of the
    system's. Message thread only. */
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    virtual void copyText (const juce::String& text) = 0;
    virtual juce::String readText() = 0;
};

/** The X11 selection through JUCE, owned by this process while it runs. */
std::shared_ptr<Clipboard> makeSystemClipboard();
} // namespace vellaris::editor
