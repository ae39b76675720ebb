#pragma once

#include <juce_core/juce_core.h>

namespace tw
{
/** The shortest "%g" text (1 to 9 significant digits) that reads back as the same float;
    "-0" is written "0". Independent of the C locale. */
juce::String shortestFloatText (float value);

/** A text in double quotes with backslash, quote, CR, LF and tab escaped; a text longer than
    maxQuotedLength is not copied, only its length is named. */
juce::String quoteForReport (const juce::String& text);

constexpr int maxQuotedLength = 65536;

/** "silence" for a peak of 0 or less, else the level in dBFS with one decimal (not below -200). */
juce::String formatPeakDb (float peak);

/** "12.5 %" for 0.125. */
juce::String formatPercent (double fraction);

/** A section's start: an empty line, then "[heading]". */
void appendReportHeading (juce::StringArray& lines, const juce::String& heading);
}
