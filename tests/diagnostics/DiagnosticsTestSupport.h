#pragma once

#include "diagnostics/Diagnostics.h"

#include "support/SilentProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace juce
{
/** Failed comparisons show the lines, one a line. */
inline void PrintTo (const StringArray& lines, std::ostream* out)
{
    *out << "\n    " << lines.joinIntoString ("\n    ").toStdString();
}
}

namespace diagtest
{
/** A fresh, empty folder for one test, removed afterwards. The name is random: test programs run
    in parallel, and a merely unused name can be picked by two of them at once. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vellaris-diagnostics-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** Points HOME somewhere else (or removes it) for one test. */
struct ScopedHome
{
    explicit ScopedHome (const char* home)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        if (home != nullptr)
            setenv ("HOME", home, 1);
        else
            unsetenv ("HOME");
    }

    ~ScopedHome()
    {
        if (previous)
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
    }

    std::optional<std::string> previous;
};

/** One line of the shared log file, taken apart. */
struct FileLine
{
    std::string date, time, milliseconds, session;
    int serial = 0;
    std::string text;
};

inline std::optional<FileLine> parseFileLine (const juce::String& line)
{
    static const std::regex format (R"(^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2})\.(\d{3})  s=([0-9a-f]{8}) #([1-9]\d*)  (.*)$)");
    std::smatch m;
    const auto text = line.toStdString();

    if (! std::regex_match (text, m, format))
        return std::nullopt;

    return FileLine { m[1], m[2], m[3], m[4], std::stoi (m[5]), m[6] };
}

/** The file's lines; a file that does not end in "\n" gets an empty last line. */
inline juce::StringArray readLines (const juce::File& file)
{
    auto lines = juce::StringArray::fromTokens (file.loadFileAsString(), "\n", {});
    lines.removeString ({}, false);
    return lines;
}

/** The texts of an instance's ring, without their time stamps ("14:03:07.045  "). */
inline juce::StringArray ringTexts (const tw::Diagnostics& diagnostics)
{
    juce::StringArray texts;

    for (const auto& line : diagnostics.copyLogRing())
        texts.add (line.substring (14));

    return texts;
}

/** The lines of a report text, which ends in one "\n" and holds no "\r". */
inline juce::StringArray reportLines (const juce::String& text)
{
    EXPECT_TRUE (text.endsWith ("\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
    return juce::StringArray::fromLines (text.dropLastCharacters (1));
}

/** The lines after a heading line up to the next empty line; empty when the heading is missing. */
inline juce::StringArray sectionOf (const juce::StringArray& lines, const juce::String& heading)
{
    juce::StringArray section;
    const auto start = lines.indexOf (heading);

    for (int i = start + 1; start >= 0 && i < lines.size() && lines[i].isNotEmpty(); ++i)
        section.add (lines[i]);

    return section;
}

/** An audio processor with the buses a test asks for; no audio of its own. */
class FakeProcessor : public SilentProcessor
{
public:
    using juce::AudioProcessor::BusesProperties;

    explicit FakeProcessor (BusesProperties buses = BusesProperties()
                                                        .withInput ("Input", juce::AudioChannelSet::stereo())
                                                        .withOutput ("Output", juce::AudioChannelSet::stereo()))
        : SilentProcessor (buses)
    {
    }

    const juce::String getName() const override { return "fake"; }
};

/** A host play head whose position the test sets; "no position" when unset. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    juce::Optional<PositionInfo> position;
};
}
