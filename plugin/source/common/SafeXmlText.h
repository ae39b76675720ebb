#pragma once

#include <cstddef>

/** Whether XML text from outside (a file, a host's state) is safe to hand to JUCE's parser:
    - well-formed UTF-8 up to its first zero byte (JUCE's decoder trusts a lead byte alone and
      steps past the end of a malformed sequence);
    - at most `maxTagOpenings` "<" (the parser recurses once per nesting level, and a document
      cannot nest deeper than it has tags);
    - no document type declaration (its entities expand without end, and into further tags);
    - no processing instruction but an XML declaration at the very start (the parser loops for
      ever on one followed by text inside an element);
    - no "&" but in a predefined entity or a character reference (the parser reads past the end
      of a cut-off hex reference, and parses an unknown entity's name as XML again). */
bool isSafeXmlText (const char* text, size_t length, int maxTagOpenings) noexcept;
