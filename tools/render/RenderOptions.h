#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace vellaris::render
{
constexpr double defaultSampleRate = 48000.0;
constexpr double defaultTailCapSeconds = 60.0;
constexpr double tailEndDb = -90.0;
constexpr int maximumBlockSize = 8192;

enum class TestSignal
{
    none,
    impulse,
    sine,
    noise,
    silence
};

/** One `--set id=value`: the value is applied later, when the parameter is known. */
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

struct RenderOptions
{
    juce::File input;                   // empty with readsStandardInput
    bool readsStandardInput = false;
    TestSignal signal = TestSignal::none;
    double signalSeconds = 1.0;
    double signalFrequency = 1000.0;
    double signalLevelDb = 0.0;

    std::optional<double> sampleRate;   // the input file's rate, or defaultSampleRate, when not given
    int blockSize = 512;
    std::optional<double> tailSeconds;  // when not given, until the output falls below tailEndDb
    double tailCapSeconds = defaultTailCapSeconds;
    bool compensateLatency = false;

    juce::File stateToRestore;          // applied first, then the preset, then the settings
    juce::String preset;
    std::vector<ParameterSetting> settings;
    juce::File stateToSave;
    juce::AudioChannelSet outputLayout = juce::AudioChannelSet::stereo();
    juce::AudioChannelSet inputLayout = juce::AudioChannelSet::stereo();
    juce::File output;                  // empty with writesStandardOutput
    bool writesStandardOutput = false;
    int outputBits = 32;                // 32: float; 16 or 24: integer, dithered

    bool quiet = false;
    bool writesLog = false;

    enum class Request
    {
        render,
        help,
        version,
        listParameters
    };
    Request request = Request::render;
};


struct ParsedOptions
{
    std::optional<RenderOptions> options;
    juce::String error;
};

/** Reads the command line (without the program name). */
ParsedOptions parseRenderOptions (const juce::StringArray& arguments);

juce::String renderUsageText();

/** The exit statuses, as --help and the README list them. */
juce::String exitStatusTable();

/** A whole-string decimal number (blanks around it allowed), finite, or nothing. */
std::optional<double> parseNumber (const juce::String& text);
} // namespace vellaris::render
