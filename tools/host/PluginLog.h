#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vellaris::host
{
/** The plug-in's diagnostic log file, read from where it ended when watching began: the lines its
    editor and page write while the host runs. */
class PluginLog
{
public:
    /** The file under the user's application data folder, as the plug-in writes it. */
    static juce::File defaultFile();

    explicit PluginLog (juce::File file);

    /** Reads what has been appended since the last call. */
    void update();

    /** The time stamp (milliseconds since 1970) of the first new line whose text is exactly this. */
    std::optional<juce::int64> timeOfLine (const juce::String& text) const;

    /** The texts of the new lines that start with the prefix, in order. */
    juce::StringArray linesStartingWith (const juce::String& prefix) const;

    /** "2026-03-14 14:03:07.045  s=0a3f91c2 #2  text" split into its time and text; nothing when
        the line has another form. */
    struct Line
    {
        juce::int64 timeMs;
        juce::String text;
    };
    static std::optional<Line> parseLine (const juce::String& line);

private:
    juce::File file;
    juce::int64 readUpTo = 0;
    juce::String pending;
    std::vector<Line> lines;
};
} // namespace vellaris::host
