/*
 * Binds each cached value once to a parameter's atomic raw value and range, so the audio thread
 * reads by index. build walks the global ID list, then each pair's four ID lists, and an ID's
 * position in its list is the enum index it is read through.
 */
#include "ParameterValueCache.h"

namespace vellaris
{
namespace
{
    // Order must match GlobalValue, e.g. "diffusion" at index 11 is GlobalValue::diffusion; it
    // differs from the layout table's order.
    constexpr std::array<const char*, static_cast<size_t> (GlobalValue::count)> globalValueIds {
        "mix", "dimension", "expanse", "timbre", "ascend", "descend", "drive", "nubria", "shimmer",
        "input_gain", "output_gain", "diffusion", "damping", "mod_depth", "mod_rate", "hpf_freq", "lpf_freq",
        "ducking_amount", "tilt_eq", "hiss", "saturation", "gate", "wow_rate", "wow_rnd", "filter_path",
        "nubria_path", "shimmer_path", "char_pos", "derez", "char_order", "wet_pan_x", "wet_pan_y",
        "source_pan_x", "source_pan_y"
    };

    void bindTo (CachedValue& value, juce::AudioProcessorValueTreeState& tree, const juce::String& id)
    {
        auto* parameter = tree.getParameter (id);

        if (parameter == nullptr)
        {
            value.bind (nullptr, 0.0f, 0.0f);
            return;
        }

        const auto& range = parameter->getNormalisableRange();
        // The raw value is in the parameter's own units, so the clamp uses the range's ends, e.g.
        // hpf_freq is held inside 20..1000.
        value.bind (tree.getRawParameterValue (id), range.start, range.end);
    }

    template <typename Group, typename Ids>
    void fill (Group& group, juce::AudioProcessorValueTreeState& tree, int pair, const Ids& ids)
    {
        for (size_t i = 0; i < ids.size(); ++i)
            bindTo (group.values[i], tree, params::pairParameterId (pair, ids[i]));
    }
} // namespace

void CachedValue::bind (ValuePointer value, float rangeStart, float rangeEnd) noexcept
{
    source = value;
    start = rangeStart;
    end = rangeEnd;
    // Reset first, so a NaN at bind time leaves 0 as the fallback; otherwise read() seeds
    // lastFinite with the clamped current value.
    lastFinite.store (0.0f, std::memory_order_relaxed);
    read();
}

// Rewrites each value's non-atomic pointer and range, so it must finish before the audio thread
// reads the cache.
void ParameterValueCache::build (juce::AudioProcessorValueTreeState& tree)
{
    for (size_t i = 0; i < globalValueIds.size(); ++i)
        bindTo (globals.values[i], tree, globalValueIds[i]);

    for (int pair = 0; pair < params::numPairs; ++pair)
        fill (pairFloats[static_cast<size_t> (pair)], tree, pair, params::pairFloatIds);
    for (int pair = 0; pair < params::numPairs; ++pair)
        fill (pairTiming[static_cast<size_t> (pair)], tree, pair, params::pairTimingIds);
    for (int pair = 0; pair < params::numPairs; ++pair)
        fill (pairSwitches[static_cast<size_t> (pair)], tree, pair, params::pairSwitchIds);
    for (int pair = 0; pair < params::numPairs; ++pair)
        fill (pairChoices[static_cast<size_t> (pair)], tree, pair, params::pairChoiceIds);
}
} // namespace vellaris
