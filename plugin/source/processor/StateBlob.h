#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace vellaris::state
{
/** The processor's non-parameter state as the host's state block carries it. Values come back
    as they were read; whoever uses one checks its range there (a preset index, a window size).
    The user preset name is a display name only and never names a file. */
struct StateFields
{
    bool hissEnabled = false;
    int presetIndex = 0;
    juce::String userPreset;
    bool autoGainEnabled = false;
    bool ascendDescendLinked = false;
    int editorWidth = 0;
    int editorHeight = 0;
    int lowerPanel = 0;
    int modView = 0;
    std::uint32_t linkMask = 511;
    int surroundPair = 0;
    std::uint64_t monitorMute = 0;
    std::uint64_t monitorSolo = 0;

    bool operator== (const StateFields&) const = default;
};

using LogLine = std::function<void (const juce::String&)>;

/** Writes the parameters and `fields` as the host's state block. */
void writeStateBlock (juce::AudioProcessorValueTreeState& parameterTree, const StateFields& fields,
                      juce::MemoryBlock& destData);

/** Reads a block written by this or any earlier version, brings it to today's parameters and
    loads them into `parameterTree`. Returns the fields it carried (the link mask already decided),
    or nothing, with the tree untouched, when the block is no state of ours. */
std::optional<StateFields> restoreStateBlock (const void* data, int sizeInBytes,
                                              juce::AudioProcessorValueTreeState& parameterTree, const LogLine& log);
} // namespace vellaris::state
