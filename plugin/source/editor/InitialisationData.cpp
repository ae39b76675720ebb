/*
 * Builds the values the page reads once when it loads, as juce::var trees. makeInitialisationData
 * reads the processor's atomics and parameter tree on the message thread and returns them as named
 * pairs in a fixed order. Stored panel, view, pair and mask numbers are first narrowed to the
 * values the page knows. Parameters appear in two forms: normalised values for the factory
 * presets, and full relay properties with current values, so the page's first frame matches the
 * plug-in.
 */
#include "InitialisationData.h"

#include "common/ParameterIds.h"
#include "dsp/core/DecayCalibration.h"
#include "presets/PresetManager.h"
#include "processor/VellarisProcessor.h"

#include <cmath>

namespace vellaris::editor
{
namespace
{
// Copies a fixed array of numbers into a var list, in order.
template <size_t N>
juce::var numbersOf (const std::array<double, N>& values)
{
    juce::Array<juce::var> list;
    for (auto v : values)
        list.add (v);
    return list;
}

juce::var stringsOf (const juce::StringArray& texts)
{
    juce::Array<juce::var> list;
    for (const auto& t : texts)
        list.add (t);
    return list;
}

// Stored panel and view numbers come from saved states; the page knows only these.
int validLowerPanel (int panel) { return panel == 1 || panel == 3 ? panel : 0; }
// Any view other than 1 becomes 0.
int validModView (int view) { return view == 1 ? 1 : 0; }
// The pair is clamped to 0..8: 12 becomes 8 and -1 becomes 0.
int validPair (int pair) { return juce::jlimit (0, 8, pair); }
// Only the low nine bits are kept: 0x3FF becomes 0x1FF.
int validLinkMask (std::uint32_t mask) { return static_cast<int> (mask & 0x1FFu); }
} // namespace

juce::var makeExpanseCalibration()
{
    namespace cal = twdsp::DecayCalibration;
    // The flat RT60 table is indexed through tableIndex, so the nesting below follows the axis
    // order mod, diffusion, size, setting, matching the page's rt60[m][d][s][t].
    const auto& table = cal::rt60Table();

    juce::Array<juce::var> rt60;
    for (int m = 0; m < (int) cal::modDepthGrid.size(); ++m)
    {
        juce::Array<juce::var> byDiffusion;
        for (int d = 0; d < (int) cal::diffusionGrid.size(); ++d)
        {
            juce::Array<juce::var> bySize;
            for (int s = 0; s < (int) cal::sizeGrid.size(); ++s)
            {
                juce::Array<juce::var> bySetting;
                for (int t = 0; t < (int) cal::settingGrid.size(); ++t)
                    bySetting.add (table[(size_t) cal::tableIndex (m, d, s, t)]);
                bySize.add (bySetting);
            }
            byDiffusion.add (bySize);
        }
        rt60.add (byDiffusion);
    }

    // The DynamicObject is reference-counted by the var it is returned in, which takes ownership
    // of it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("t", numbersOf (cal::settingGrid));
    object->setProperty ("dim", numbersOf (cal::sizeGrid));
    object->setProperty ("diff", numbersOf (cal::diffusionGrid));
    object->setProperty ("mod", numbersOf (cal::modDepthGrid));
    object->setProperty ("rt60", rt60);
    return object;
}

juce::var maskToAbbreviations (std::uint64_t mask)
{
    juce::Array<juce::var> names;
    // All 64 bit positions are tried; each set bit is cast straight to a channel type number. For
    // example mask 0b110 lists the types numbered 1 and 2, in that order.
    for (int bit = 0; bit < 64; ++bit)
        if ((mask >> bit) & 1u)
            names.add (juce::AudioChannelSet::getAbbreviatedChannelTypeName (static_cast<juce::AudioChannelSet::ChannelType> (bit)));
    return names;
}

juce::var makeChannelMonitorObject (const vellaris::ChannelMonitor& monitor)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("mute", maskToAbbreviations (monitor.monitorMute.load()));
    object->setProperty ("solo", maskToAbbreviations (monitor.monitorSolo.load()));
    return object;
}

juce::var makeNormalisedValuesObject (juce::AudioProcessorValueTreeState& tree, const PresetValues& values)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [id, value] : values)
    {
        // Values for unknown IDs and non-finite values such as NaN are skipped, not sent as 0.
        if (auto* parameter = tree.getParameter (id); parameter != nullptr && std::isfinite (value))
        {
            const auto& range = parameter->getNormalisableRange();
            // The value is snapped to a legal step before it is normalised, and the result is
            // clamped to 0..1, so values outside the range land on its ends.
            const auto snapped = range.snapToLegalValue (value);
            object->setProperty (id, (double) juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (snapped)));
        }
    }
    return object;
}

juce::var makeFactoryPresetValues (juce::AudioProcessorValueTreeState& tree)
{
    juce::Array<juce::var> presets;
    // The list's index is the factory preset number, matching presetNames and presetFolders.
    for (int i = 0; i < numFactoryPresets; ++i)
        presets.add (makeNormalisedValuesObject (tree, PresetManager::getFactoryPresetValues (i)));
    return presets;
}

juce::var makeParameterIndices (juce::AudioProcessorValueTreeState& tree)
{
    auto* object = new juce::DynamicObject();
    for (const auto& id : vellaris::params::getParameterIdList())
        if (auto* parameter = tree.getParameter (id))
            object->setProperty (id, parameter->getParameterIndex());
    return object;
}

juce::var makeRelayProperties (const juce::RangedAudioParameter& parameter)
{
    // As juce::WebSliderParameterAttachment words its first update.
    const auto& range = parameter.getNormalisableRange();
    auto* properties = new juce::DynamicObject();
    properties->setProperty ("start", range.start);
    properties->setProperty ("end", range.end);
    properties->setProperty ("skew", range.skew);
    properties->setProperty ("name", parameter.getName (100));
    properties->setProperty ("label", parameter.getLabel());
    // A positive interval counts its steps including both ends: 0..10 with interval 0.5 gives 20 +
    // 1 = 21. An interval of 0 falls back to JUCE's default step count.
    properties->setProperty ("numSteps", range.interval > 0 ? (int) ((range.end - range.start) / range.interval) + 1
                                                            : juce::AudioProcessor::getDefaultNumParameterSteps());
    properties->setProperty ("interval", range.interval);
    properties->setProperty ("parameterIndex", parameter.getParameterIndex());
    return properties;
}

juce::var makeParameterStates (juce::AudioProcessorValueTreeState& tree)
{
    auto* object = new juce::DynamicObject();
    for (const auto& id : vellaris::params::getParameterIdList())
    {
        if (auto* parameter = tree.getParameter (id))
        {
            auto state = makeRelayProperties (*parameter);
            // The current value is put back into the parameter's own units from its normalised
            // value, whereas the preset values are sent normalised.
            state.getDynamicObject()->setProperty ("value", parameter->convertFrom0to1 (parameter->getValue()));
            object->setProperty (id, state);
        }
    }
    return object;
}

double mainDisplayScale (const juce::Array<juce::Displays::Display>& displays)
{
    // The first display marked main decides; a list with no main display gives 1.0.
    for (const auto& display : displays)
        if (display.isMain)
            return display.scale;
    return 1.0;
}

std::vector<InitialValue> makeInitialisationData (VellarisProcessor& processor, int presetIndex, const juce::var& userPresets)
{
    auto& tree = processor.getParameterTree();

    // Names and folders are parallel lists indexed by factory preset number.
    juce::StringArray names, folders;
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        names.add (PresetManager::getFactoryPresetName (i));
        folders.add (PresetManager::getPresetFolder (i));
    }

    // The pairs are handed to the browser in this order. Stored numbers pass through the valid…
    // helpers, so a saved state cannot send the page values it does not know.
    return {
        { "hissEnabled", processor.hissEnabled.load() },
        { "presetNames", stringsOf (names) },
        { "presetFolders", stringsOf (folders) },
        { "presetValues", makeFactoryPresetValues (tree) },
        { "presetIndex", presetIndex },
        { "userPresets", userPresets },
        { "systemDpr", mainDisplayScale (juce::Desktop::getInstance().getDisplays().displays) },
        { "pluginVersion", JucePlugin_VersionString },
        { "buildChannel", "stable" },
        { "lowerPanel", validLowerPanel (processor.lowerPanel.load()) },
        { "modView", validModView (processor.modView.load()) },
        { "expanseCal", makeExpanseCalibration() },
        { "linkMask", validLinkMask (processor.linkMask.load()) },
        { "autoGainEnabled", processor.autoGainEnabled.load() },
        { "ascendDescendLinked", processor.ascendDescendLinked.load() },
        { "paramIndices", makeParameterIndices (tree) },
        { "surroundLayout", processor.getSpeakerLayoutJson() },
        { "surroundPair", validPair (processor.surroundPair.load()) },
        { "channelMonitor", makeChannelMonitorObject (processor.monitor) },
        { "parameterStates", makeParameterStates (tree) },
    };
}
} // namespace vellaris::editor
