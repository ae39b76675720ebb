#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

namespace vellaris::host
{
/** A VST3 bundle loaded through JUCE's VST3 host, with the description the host listed it by. */
struct HostedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

struct LoadResult
{
    std::optional<HostedPlugin> plugin;
    juce::String error;
};

LoadResult loadBundle (const juce::File& bundle, double sampleRate, int blockSize);

/** Name, maker, version, category, parameter count, latency and buses, one "key: value" a line.
    The latency is the one reported once prepared at the given rate and block size. */
void printIdentity (HostedPlugin& plugin, double sampleRate, int blockSize, std::ostream& out);

/** Plays seeded noise through the plug-in; false (with a reason) when a sample is not finite. */
bool checkProcessing (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, double seconds,
                      std::ostream& out);

/** Saves the state, moves one parameter, restores the state and checks the parameter came back. */
bool checkStateRoundTrip (juce::AudioPluginInstance& instance, int parameterIndex, std::ostream& out);
} // namespace vellaris::host
