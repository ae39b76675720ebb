#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vellaris::peerbench
{
/** Where a plug-in comes from: a VST3 bundle, or an LV2 plug-in by its URI. */
struct PluginSource
{
    enum class Kind { vst3, lv2 } kind;
    juce::String location;
};

/** Loads an instance; null with `error` set when it cannot. */
std::unique_ptr<juce::AudioPluginInstance> load (const PluginSource& source, double sampleRate, int blockSize,
                                                 juce::String& error);

/** Stereo in, `output` out; false when the plug-in refuses the layout. */
bool setLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& output);

/** Sets a parameter of ours by its ID (JUCE's VST3 wrapper numbers it by a hash of the ID), as a
    host does: the value reaches the plug-in with the next block. Choices take their text. */
bool setParameter (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valueText);
bool setNormalised (juce::AudioPluginInstance& instance, const juce::String& id, float value);

/** The same seeded stereo noise for every plug-in, copied into every input channel. */
class NoiseInput
{
public:
    NoiseInput (double sampleRate, double seconds, float level);
    int length() const noexcept { return (int) left.size(); }
    void fill (juce::AudioBuffer<float>& buffer, int start, int numSamples) const noexcept;

private:
    std::vector<float> left, right;
};

/** Processing time of each block of a run, in seconds of this thread's CPU time. */
struct BlockTimes
{
    std::vector<double> seconds;
    long pageFaults = 0; // the minor page faults the blocks took on the playing thread
    double total() const noexcept;
    double worst (size_t from, size_t to) const noexcept;
};

BlockTimes play (juce::AudioPluginInstance& instance, const NoiseInput& input, int blockSize, int startSample,
                 int numSamples);

/** An instance played on, chunk by chunk, from where its last chunk ended. A chunk's input is
    written before its clock starts and its blocks are processed in place in it, so the time is
    the blocks' processing alone, read once per chunk. */
class Player
{
public:
    Player (juce::AudioPluginInstance& instance, const NoiseInput& input, int blockSize);

    /** Plays the next numSamples (whole blocks) and returns the thread CPU seconds they took. */
    double play (int numSamples);

private:
    juce::AudioPluginInstance& instance;
    const NoiseInput& input;
    const int blockSize;
    const int channels;
    juce::AudioBuffer<float> chunk, block;
    std::vector<float*> blockChannels;
    juce::MidiBuffer midi;
    int position = 0;
};

/** Runs this process (and every thread it starts later) on one core only; false when refused. */
bool pinToCore (int core);

/** Resident memory of this process in bytes. */
double residentBytes();
} // namespace vellaris::peerbench
