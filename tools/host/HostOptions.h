#pragma once

#include "EditorCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace vellaris::host
{
/** What the host's command line asks for. */
struct HostOptions
{
    juce::String command;
    juce::File bundle;
    double sampleRate = 48000.0;
    std::vector<double> sampleRates;
    int blockSize = 512;
    double seconds = 2.0;
    int parameterIndex = 0;
    juce::Array<juce::AudioChannelSet> layouts;
    juce::String inputLayout { "L R" };
    bool play = false;
    EditorCheckOptions editor;
};

struct ParsedHostOptions
{
    std::optional<HostOptions> options;
    juce::String error;
};

/** `COMMAND BUNDLE [options]`, read as every tool reads its options: numbers whole and within
    their ranges, an option that takes one value at most once. */
ParsedHostOptions parseHostOptions (const juce::StringArray& arguments);

/** A set from JUCE's speaker abbreviations, when every one of them is known. */
std::optional<juce::AudioChannelSet> speakerSet (const juce::String& text);

/** The largest block the host plays, as the render tool's. */
constexpr int maximumBlockSize = 8192;
} // namespace vellaris::host
