/*
 * Tails a text log file. The constructor records the file's size, so only bytes appended
 * afterwards are read. Each update() reads from that offset on, keeps an unfinished last line for
 * the next call and parses the complete lines into time-and-text pairs. The lookups scan the
 * parsed lines in file order.
 */
#include "PluginLog.h"

namespace vellaris::host
{
juce::File PluginLog::defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tarnwick/VELLARIS/diagnostics.log");
}

PluginLog::PluginLog (juce::File logFile) : file (std::move (logFile)), readUpTo (file.getSize()) {}

void PluginLog::update()
{
    juce::FileInputStream stream (file);
    // A file that cannot be opened, has not grown or has shrunk leaves every member as it was.
    if (! stream.openedOk() || stream.getTotalLength() <= readUpTo)
        return;

    stream.setPosition (readUpTo);
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    readUpTo += (juce::int64) bytes.getSize();

    // A line still being written stays pending until its end arrives.
    auto text = pending + juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    // With no newline, lastEnd is -1: the whole text stays pending and the empty substring parses
    // no lines.
    const auto lastEnd = text.lastIndexOfChar ('\n');
    pending = text.substring (lastEnd + 1);

    for (const auto& line : juce::StringArray::fromLines (text.substring (0, lastEnd + 1)))
        if (const auto parsed = parseLine (line))
            lines.push_back (*parsed);
}

std::optional<juce::int64> PluginLog::timeOfLine (const juce::String& text) const
{
    for (const auto& line : lines)
        if (line.text == text)
            return line.timeMs;
    return std::nullopt;
}

juce::StringArray PluginLog::linesStartingWith (const juce::String& prefix) const
{
    juce::StringArray found;
    for (const auto& line : lines)
        if (line.text.startsWith (prefix))
            found.add (line.text);
    return found;
}

std::optional<PluginLog::Line> PluginLog::parseLine (const juce::String& line)
{
    // Date and time, two spaces, the session and instance, two spaces, the text.
    const auto fields = juce::StringArray::fromTokens (line.substring (0, 23), "-: .", {});
    const auto rest = line.substring (23);
    if (fields.size() != 7 || ! rest.startsWith ("  s="))
        return std::nullopt;

    // Searching from index 2 skips the two spaces that begin rest and finds the pair after the
    // session and instance.
    const auto textStart = rest.indexOf (2, "  ");
    if (textStart < 0)
        return std::nullopt;

    // juce::Time counts months from zero, hence the minus one. The final true reads the fields as
    // local time.
    const juce::Time time (fields[0].getIntValue(), fields[1].getIntValue() - 1, fields[2].getIntValue(),
                           fields[3].getIntValue(), fields[4].getIntValue(), fields[5].getIntValue(),
                           fields[6].getIntValue(), true);
    return Line { time.toMilliseconds(), rest.substring (textStart + 2) };
}
} // namespace vellaris::host
