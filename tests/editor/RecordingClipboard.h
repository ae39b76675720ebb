#pragma once

#include "editor/Clipboard.h"

#include <functional>

/** Holds what was copied and counts the copies; what reads back can be replaced, as another
    program taking the clipboard would. */
struct RecordingClipboard : vellaris::editor::Clipboard
{
    void copyText (const juce::String& text) override
    {
        content = text;
        ++copies;
    }

    juce::String readText() override
    {
        ++reads;
        return readBack != nullptr ? readBack (reads, content) : content;
    }

    juce::String content;
    int copies = 0, reads = 0;
    std::function<juce::String (int read, const juce::String& copied)> readBack;
};
