/*
 * Converts factory table rows into ordered lists of parameter IDs and values, and applies them to
 * the processor's parameter tree. Each change is wrapped in a host change gesture.
 * `loadFactoryPreset` records the current factory index and returns the row, so the caller can
 * copy fields that are not parameters. `remapLegacyPresetIndex` translates old saved indices by
 * matching preset names.
 */
#include "PresetManager.h"

#include "dsp/common/ReverbType.h"

#include <cmath>

namespace
{
bool isFactoryIndex (int index) noexcept
{
    // The unsigned cast sends negative indices above the limit, so a single comparison rejects
    // both negatives and indices of numFactoryPresets or more.
    return static_cast<unsigned> (index) < static_cast<unsigned> (numFactoryPresets);
}

float flag (bool b) noexcept
{
    return b ? 1.0f : 0.0f;
}

/** A row whose reverse flag is set plays Reverse where it names NUBRIA. */
twdsp::ReverbType reverbTypeOf (const FactoryPreset& p) noexcept
{
    const auto type = twdsp::reverbTypeOfIndex (p.reverbType);
    return p.reverse && type == twdsp::ReverbType::nubria ? twdsp::ReverbType::reverse : type;
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree) : parameterTree (&tree) {}

const std::array<FactoryPreset, numFactoryPresets>& PresetManager::getFactoryPresetTable()
{
    return vellaris::presets::factoryPresetTable();
}

juce::String PresetManager::getFactoryPresetName (int index)
{
    return isFactoryIndex (index) ? juce::String::fromUTF8 (getFactoryPresetTable()[(size_t) index].name)
                                  : juce::String();
}

juce::String PresetManager::getPresetFolder (int index)
{
    if (! isFactoryIndex (index) || index == 0)
        return {};

    // Index 0 has no folder; 1..16 are "Spaces" and every later index is "Tape & Lo-Fi".
    return index <= 16 ? "Spaces" : "Tape & Lo-Fi";
}

juce::String PresetManager::getCurrentFactoryPresetName() const
{
    return getFactoryPresetName (currentPreset);
}

PresetValues PresetManager::getFactoryPresetValues (int index)
{
    if (! isFactoryIndex (index))
        return {};

    const auto& p = getFactoryPresetTable()[(size_t) index];
    const auto [shimmerPath, charPos] = vellaris::presets::routingOfOrder (p.order);

    // Mix is left out, so loading a preset keeps the user's mix. Gate is limited to -81..0, so the
    // table's -100 "off" lands on the parameter's minimum. The routing pair comes from the row's
    // order.
    return {
        { "dimension", p.dimension },
        { "expanse", p.expanse },
        { "timbre", p.timbre },
        { "ascend", p.ascend },
        { "descend", p.descend },
        { "drive", p.drive },
        { "nubria", p.nubria },
        { "shimmer", p.shimmer },
        { "mod_depth", p.modDepth },
        { "mod_rate", p.modRate },
        { "diffusion", p.diffusion },
        { "damping", p.damping },
        { "hpf_freq", p.hpfFreq },
        { "lpf_freq", p.lpfFreq },
        { "ducking_amount", p.duckingAmount },
        { "tilt_eq", p.tiltEq },
        { "hiss", p.hiss },
        { "saturation", p.saturation },
        { "gate", juce::jlimit (-81.0f, 0.0f, p.gate) },
        { "wow_rate", p.wowRate },
        { "wow_rnd", p.wowRnd },
        { "filter_path", flag (p.filterPath) },
        { "nubria_path", flag (p.nubriaPath) },
        { "shimmer_path", (float) shimmerPath },
        { "char_pos", (float) charPos },
        { "derez", p.derez },
        { "char_order", (float) p.charOrder },
        { "predelay", p.predelayMs },
        { "reverse", flag (p.reverse) },
        { "drive_mode", (float) p.driveMode },
        { "reverb_on", flag (p.reverbOn) },
        { "shimmer_on", flag (p.shimmerOn) },
        { "character_on", flag (p.characterOn) },
        { "reverb_type", (float) twdsp::indexOfReverbType (reverbTypeOf (p)) },
        { "drive_band", (float) p.driveBand },
        { "drive_freq", p.driveFreq },
        { "drive_slope", (float) p.driveSlope },
    };
}

const juce::StringArray& PresetManager::getFactoryPresetParameterIds()
{
    // Built once from preset 0's list. The value list has the same IDs for every preset, so this
    // is the full set a preset may set.
    static const juce::StringArray ids = []
    {
        juce::StringArray list;

        for (const auto& [id, value] : getFactoryPresetValues (0))
            list.add (id);

        return list;
    }();

    return ids;
}

void PresetManager::applyPresetValues (const PresetValues& values)
{
    const auto& allowed = getFactoryPresetParameterIds();

    // IDs outside the factory set, mix included, are ignored, so a saved value list cannot change
    // other parameters.
    for (const auto& [id, value] : values)
        if (allowed.contains (id))
            applyValue (id, value);
}

const FactoryPreset* PresetManager::loadFactoryPreset (int index)
{
    if (! isFactoryIndex (index))
        return nullptr;

    // The index is recorded before the values are applied, so current-name queries made while the
    // parameters change already report the new preset.
    currentPreset = index;

    for (const auto& [id, value] : getFactoryPresetValues (index))
        applyValue (id, value);

    return &getFactoryPresetTable()[(size_t) index];
}

int PresetManager::remapLegacyPresetIndex (int index, int tableVersion)
{
    const auto& legacy = vellaris::presets::legacyPresetNames();

    // Only table versions 0 and 1 with indices 0..23 are remapped; everything else is returned
    // unchanged. A legacy name missing from the current table gives -1.
    if (tableVersion > 1 || static_cast<unsigned> (index) >= legacy.size())
        return index;

    const juce::String name (legacy[(size_t) index]);

    for (int i = 0; i < numFactoryPresets; ++i)
        if (getFactoryPresetName (i) == name)
            return i;

    return -1;
}

void PresetManager::applyValue (const juce::String& id, float value)
{
    auto* parameter = parameterTree->getParameter (id);

    // A value read from a file may be anything; a non-finite one must not reach the engine.
    if (parameter == nullptr || ! std::isfinite (value))
        return;

    parameter->beginChangeGesture();
    // The value is first snapped into the parameter's legal range, then normalised, so an
    // out-of-range saved value lands on the nearest allowed setting. The begin and end gesture
    // calls let the host record the change as one edit.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (parameter->getNormalisableRange().snapToLegalValue (value)));
    parameter->endChangeGesture();
}
