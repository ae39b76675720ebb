#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vellaris::params
{
constexpr int numPairs = 9;
constexpr int numPairFloatIds = 22;
constexpr int numParameters = 302;

// ID prefixes and display-name prefixes by speaker pair 0..8 (pair 0 uses neither).
inline constexpr std::array<const char*, numPairs> pairWords {
    "front", "centre", "side", "rear", "wide", "topfront", "topside", "toprear", "lfe"
};
inline constexpr std::array<const char*, numPairs> pairDisplayNames {
    "Front", "Center", "Side", "Rear", "Wide", "Top Front", "Top Side", "Top Rear", "LFE"
};

// The parameters every speaker pair has, in their fixed order.
inline constexpr std::array<const char*, numPairFloatIds> pairFloatIds {
    "mix", "dimension", "expanse", "ascend", "descend", "drive", "nubria", "shimmer",
    "mod_depth", "mod_rate", "diffusion", "damping", "hpf_freq", "lpf_freq", "ducking_amount",
    "tilt_eq", "hiss", "wow_rnd", "derez", "filter_path", "input_gain", "output_gain"
};
inline constexpr std::array<const char*, 3> pairTimingIds { "predelay", "reverse", "drive_mode" };
inline constexpr std::array<const char*, 3> pairSwitchIds { "reverb_on", "shimmer_on", "character_on" };
inline constexpr std::array<const char*, 4> pairChoiceIds { "reverb_type", "drive_band", "drive_freq", "drive_slope" };
inline constexpr std::array<const char*, 4> positionIds { "wet_pan_x", "wet_pan_y", "source_pan_x", "source_pan_y" };

// The 32 global parameters in creation order; 22 of them double as speaker pair 0's values.
inline constexpr std::array<const char*, 32> globalIds {
    "mix", "dimension", "expanse", "timbre", "ascend", "descend", "drive", "nubria", "shimmer",
    "input_gain", "output_gain", "mod_depth", "mod_rate", "diffusion", "damping", "hpf_freq",
    "lpf_freq", "early_mod", "ducking_amount", "tilt_eq", "hiss", "saturation", "gate", "wow_rate",
    "wow_rnd", "filter_path", "nubria_path", "shimmer_path", "char_pos", "derez", "char_order",
    "pairs_linked"
};

/** The ID of a base parameter for a speaker pair: bare for pair 0, else pair word + "_" + ID. */
juce::String pairParameterId (int pairIndex, const juce::String& baseId);

/** The display name for a speaker pair: bare for pair 0, else display word + " " + name. */
juce::String pairParameterName (int pairIndex, const juce::String& baseName);

/** All 302 parameter IDs in creation order: an entry's position is its parameter's host index. */
const std::vector<juce::String>& getParameterIdList();

/** Set when the module loads; the same object getParameterIdList returns. */
extern const std::vector<juce::String>* parameterIdList;
} // namespace vellaris::params
