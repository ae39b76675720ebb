#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::testing
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output;  // standard output and standard error together
};

/** Runs a program to its end. */
inline ToolRun runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "cannot start " + command[0] };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return { static_cast<int> (process.getExitCode()), output };
}

/** The value after "key: " on the first line that starts with it. */
inline juce::String valueAfter (const juce::String& output, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (key + ": "))
            return line.fromFirstOccurrenceOf (": ", false, false).trim();

    return {};
}

inline const juce::File bundleFile { VELLARIS_VST3_BUNDLE };
inline const juce::String renderTool { VELLARIS_RENDER_TOOL };
inline const juce::String hostTool { VELLARIS_HOST_TOOL };
} // namespace vellaris::testing
