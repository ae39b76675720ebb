/*
 * Text helpers for the problem report: number formats that do not depend on the C locale, escaping
 * for quoted strings, and section headings.
 */
#include "ReportTexts.h"

#include <charconv>
#include <cmath>

namespace tw
{
juce::String shortestFloatText (float value)
{
    char text[64] {};

    // Tries 1 to 9 significant digits and stops at the first that reads back as the same float;
    // for 0.1f, precision 1 gives "0.1". NaN never compares equal, so it always ends at precision
    // 9.
    for (int precision = 1; precision <= 9; ++precision)
    {
        // The end pointer leaves one byte of the buffer free for the terminator written after the
        // digits.
        const auto written = std::to_chars (text, text + sizeof (text) - 1, (double) value,
                                            std::chars_format::general, precision);
        *written.ptr = '\0';

        double readBack = 0.0;
        const auto read = std::from_chars (text, written.ptr, readBack);

        if ((read.ec == std::errc() && (float) readBack == value) || precision == 9)
            break;
    }

    const juce::String result (text);
    return result == "-0" ? juce::String ("0") : result;
}

juce::String quoteForReport (const juce::String& text)
{
    const auto length = text.length();

    // A text of 70000 characters yields "(70000 characters -- embedded data, not copied)".
    if (length > maxQuotedLength)
        return "(" + juce::String (length) + " characters -- embedded data, not copied)";

    juce::String quoted;
    quoted.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 16);
    quoted << '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        switch (*p)
        {
            case '\\': quoted << "\\\\"; break;
            case '"':  quoted << "\\\""; break;
            case '\r': quoted << "\\r"; break;
            case '\n': quoted << "\\n"; break;
            case '\t': quoted << "\\t"; break;
            default:   quoted << juce::String::charToString (*p); break;
        }
    }

    return quoted << '"';
}

juce::String formatPeakDb (float peak)
{
    // The negated comparison also sends NaN to "silence".
    if (! (peak > 0.0f))
        return "silence";

    // A peak of 0.5 gives 20 × log10 0.5 ≈ -6.02, shown as "-6.0 dBFS". Very small peaks are held
    // at -200.
    const auto db = juce::jmax (-200.0, 20.0 * std::log10 ((double) peak));
    return juce::String (db, 1) + " dBFS";
}

juce::String formatPercent (double fraction)
{
    return juce::String (fraction * 100.0, 1) + " %";
}

void appendReportHeading (juce::StringArray& lines, const juce::String& heading)
{
    lines.add ({});
    lines.add ("[" + heading + "]");
}
}
