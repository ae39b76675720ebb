/*
 * Draws a single progress line that overwrites itself. Each redraw starts with a carriage return
 * and pads the new text to the previous text's length, which blanks any leftover characters. After
 * the first draw, update redraws at most every 250 ms. finish wipes the line the same way. With a
 * null stream, nothing is ever written.
 */
#include "Progress.h"

#include <iostream>
#include <unistd.h>

namespace vellaris::render
{
ProgressLine::ProgressLine (std::ostream* terminal, double rate) : stream (terminal), sampleRate (rate) {}

// isatty tells a terminal from a file or pipe, so redirected standard error gets no
// carriage-return clutter.
std::ostream* ProgressLine::terminalOrNothing()
{
    return ::isatty (STDERR_FILENO) ? &std::cerr : nullptr;
}

juce::String ProgressLine::describe (const RenderProgress& progress, double sampleRate)
{
    const double rendered = (double) progress.renderedSamples / sampleRate;
    // The floor keeps the very first update, which has almost no processing time, from dividing by
    // zero.
    const double speed = rendered / std::max (progress.processingSeconds, 1.0e-9);
    const auto speedText = juce::String (speed, 1) + "x realtime";

    // Past the source's end, or with no source length at all, only the tail's length is shown,
    // since a percentage would have no total.
    if (progress.renderedSamples > progress.sourceSamples || progress.sourceSamples == 0)
        return "tail " + juce::String ((double) (progress.renderedSamples - progress.sourceSamples) / sampleRate, 1) + " s, "
             + speedText;

    const double total = (double) progress.sourceSamples / sampleRate;
    // For example, 3.5 s of 8.3 s at 812.4x leaves ceil(4.8 / 812.4) = 1 second, printed as "0:01"
    // with the seconds padded to two digits.
    const auto secondsLeft = (int) std::ceil ((total - rendered) / std::max (speed, 1.0e-9));

    return juce::String ((int) (100.0 * rendered / total)) + "% " + juce::String (rendered, 1) + " s of "
         + juce::String (total, 1) + " s, " + speedText + ", " + juce::String (secondsLeft / 60) + ":"
         + juce::String (secondsLeft % 60).paddedLeft ('0', 2) + " left";
}

void ProgressLine::update (const RenderProgress& progress)
{
    const auto now = juce::Time::getMillisecondCounter();
    // The first draw always happens because lastLength is still 0; the unsigned difference stays
    // correct when the millisecond counter wraps.
    if (stream == nullptr || (lastLength > 0 && now - lastDrawnMs < 250))
        return;

    lastDrawnMs = now;
    const auto line = describe (progress, sampleRate);
    *stream << "\r" << line.paddedRight (' ', lastLength) << std::flush;
    lastLength = line.length();
}

void ProgressLine::finish()
{
    if (stream != nullptr && lastLength > 0)
        *stream << "\r" << juce::String().paddedRight (' ', lastLength) << "\r" << std::flush;
}
} // namespace vellaris::render
