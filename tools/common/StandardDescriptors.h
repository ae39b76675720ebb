#pragma once

namespace vellaris::tools
{
/** Which standard streams the program was started without. */
struct StandardStreamsAtStart
{
    bool inputClosed = false;
    bool outputClosed = false;
    bool errorClosed = false;
};

/** Points each closed standard descriptor (0, 1, 2) at /dev/null. Call it first thing in main():
    a program started with one of them closed hands its number to the next file or socket it
    opens (JUCE opens one as it starts), and "standard output" would then write into that. */
StandardStreamsAtStart openClosedStandardStreams();
} // namespace vellaris::tools
