#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::editor
{
/** The value, written as JSON in ASCII only: every character above 0x7F becomes a \uXXXX escape
    (a surrogate pair beyond the basic plane), so the page decodes the same text. JUCE 8.0.6's
    Linux browser pipe frames each message by its length in characters but sends UTF-8 bytes:
    any other character crossing it loses the message. Wraps the value in an object whose JSON
    is the value's own; read it back only through JSON. */
juce::var asciiJson (const juce::var& value);

/** True when every byte of the text is below 0x80. */
bool isAscii (const juce::String& text);
} // namespace vellaris::editor
