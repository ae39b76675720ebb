#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>
#include <vector>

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

/** Prepares the plug-in at each rate in turn on a thread of its own while this thread, the host's
    message thread, goes on serving messages, as an offline host does; one line per rate: the
    latency the host holds right after preparing and after one block, and where the dry part of an
    impulse lands in that block (its first sample that is not silent). */
void printLatencies (juce::AudioPluginInstance& instance, const std::vector<double>& sampleRates, int blockSize,
                     std::ostream& out);

/** Asks the plug-in for a bus layout as a host does; false when it refuses. `input` may be disabled. */
bool applyBusLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& input,
                     const juce::AudioChannelSet& output);

/** Offers every candidate output layout with a mono, stereo, disabled and the same input, one
    line each; each accepted pair is played briefly and must keep its channel counts and give
    finite samples. */
bool checkBusLayouts (juce::AudioPluginInstance& instance, const juce::Array<juce::AudioChannelSet>& outputs,
                      double sampleRate, int blockSize, std::ostream& out);

/** Saves the state, moves one parameter, restores the state and checks the parameter came back. */
bool checkStateRoundTrip (juce::AudioPluginInstance& instance, int parameterIndex, std::ostream& out);

/** Moves every parameter, saves the state and restores it into a second instance loaded from the
    bundle, as a host reopening a project does; every parameter must arrive with the value the
    first instance holds. */
bool checkStateInFreshInstance (HostedPlugin& plugin, const juce::File& bundle, double sampleRate, int blockSize,
                                std::ostream& out);
/** Plays noise through the plug-in and a second instance loaded from the bundle while each
    parameter of the first is set in turn to NaN, +inf and -inf (as a broken host or automation
    lane may send), then back to its value. Both start each round from the same saved state.
    Every output sample must stay finite and no block may fall silent; while a value is NaN the
    output must match the other instance's (the plug-in keeps the last value), and once the value
    is finite again the level must come back to the other instance's. */
bool checkHostileParameterValues (HostedPlugin& plugin, const juce::File& bundle, double sampleRate, int blockSize,
                                  std::ostream& out);
} // namespace vellaris::host
