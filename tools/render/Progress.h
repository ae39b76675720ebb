#pragma once

#include "Renderer.h"

#include <ostream>

namespace vellaris::render
{
/** A one-line progress display on a terminal, redrawn at most four times a second: the percentage
    of the input, the speed and the time left, then the tail's length. Prints nothing when it has
    no stream. */
class ProgressLine
{
public:
    /** `terminal` is null when standard error is not a terminal. */
    ProgressLine (std::ostream* terminal, double sampleRate);

    void update (const RenderProgress& progress);

    /** Clears the line. */
    void finish();

    /** "42% 3.5 s of 8.3 s, 812.4x realtime, 0:01 left" or "tail 3.2 s, 812.4x realtime". */
    static juce::String describe (const RenderProgress& progress, double sampleRate);

    /** Standard error when it is a terminal, else null. */
    static std::ostream* terminalOrNothing();

private:
    std::ostream* stream;
    double sampleRate;
    juce::uint32 lastDrawnMs = 0;
    int lastLength = 0;
};
} // namespace vellaris::render
