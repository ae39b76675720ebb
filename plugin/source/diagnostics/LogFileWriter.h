#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** Appends one line (the UTF-8 bytes of the text, carriage returns left out) to the shared log
    file with a single append-mode write, so that lines of several processes never overwrite
    each other. Creates the file's folder when needed and the file itself readable by its owner
    only. Returns false when the line could not be written in full; never throws. */
bool appendLogLine (const juce::File& logFile, const juce::String& line) noexcept;
}
