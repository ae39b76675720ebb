#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

/** The order of the chain's three sections; each value sets "shimmer_path" and "char_pos". */
enum class SignalOrder : int
{
    ShimmerReverbCharacter = 0,
    ReverbShimmerCharacter = 1,
    ShimmerCharacterReverb = 2,
    ReverbCharacterShimmer = 3,
    CharacterShimmerReverb = 4,
    CharacterReverbShimmer = 5
};

/** One factory preset. The float fields hold the parameters' own units. */
struct FactoryPreset
{
    const char* name;
    float mix; // kept for the parameter snapshot; a preset never sets the mix
    float dimension, expanse, timbre, ascend, descend, drive, nubria, shimmer, modDepth, modRate,
        diffusion, damping, hpfFreq, lpfFreq, duckingAmount;
    bool hissEnabled; // not a parameter: the page-level load copies it into the processor
    float gate;       // -100 means off; emitted limited to the parameter's -81..0
    float tiltEq, hiss, saturation, wowRate, wowRnd;
    bool filterPath, nubriaPath;
    SignalOrder order;
    float derez = 0.0f;
    int charOrder = 0;
    float predelayMs = 0.0f;
    bool reverse = false;
    int driveMode = 0;
    bool reverbOn = true, shimmerOn = true, characterOn = true;
    int reverbType = 0;
    int driveBand = 0;
    float driveFreq = 1000.0f;
    int driveSlope = 1;
};

constexpr int numFactoryPresets = 31;

/** An ordered list of (parameter ID, value in the parameter's own units). */
using PresetValues = std::vector<std::pair<juce::String, float>>;

namespace vellaris::presets
{
// Short names for the two orders that keep the character section last, as a pasted parameter
// snapshot writes them.
inline constexpr SignalOrder SRC = SignalOrder::ShimmerReverbCharacter;
inline constexpr SignalOrder RSC = SignalOrder::ReverbShimmerCharacter;

const std::array<FactoryPreset, numFactoryPresets>& factoryPresetTable();

/** The names by which older saved states numbered their presets, index 0..23. */
const std::array<const char*, 24>& legacyPresetNames();

/** "shimmer_path" (1 = shimmer before the reverb) and "char_pos" (0 First .. 2 Last) of an order. */
std::pair<int, int> routingOfOrder (SignalOrder order);
} // namespace vellaris::presets
