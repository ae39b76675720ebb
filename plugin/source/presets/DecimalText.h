#pragma once

#include <juce_core/juce_core.h>

/** Reads the number a text from outside (a file, a host's state, the page) starts with, as
    JUCE's string reader does: leading whitespace, a sign, then "nan", "inf" or digits with an
    optional point and exponent, anything after them ignored, and 0 for a text that starts with
    none. JUCE's own reader overflows an int on a long exponent; here a value beyond a double's
    range is an infinity, and one too small for it is zero. */
double readDecimal (juce::StringRef text) noexcept;

/** Reads the whole number a text from outside starts with, as JUCE's string reader does, but
    held to an int's range instead of wrapping past it (its negation of the lowest int is
    undefined). */
int readInteger (juce::StringRef text) noexcept;
