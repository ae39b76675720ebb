#include "PresetAndState.h"

#include "presets/PresetManager.h"
#include "processor/VellarisProcessor.h"

#include "PathKind.h"
#include "RenderOptions.h"

#include <cmath>

namespace vellaris::render
{
namespace
{
    int factoryIndexOf (const juce::String& nameOrIndex)
    {
        for (int i = 0; i < PresetManager::getNumFactoryPresets(); ++i)
            if (PresetManager::getFactoryPresetName (i).equalsIgnoreCase (nameOrIndex.trim()))
                return i;

        if (const auto number = parseNumber (nameOrIndex); number && *number == std::floor (*number))
            if (*number >= 0 && *number < PresetManager::getNumFactoryPresets())
                return (int) *number;

        return -1;
    }
} // namespace

juce::String applyFactoryPreset (juce::AudioProcessor& processor, const juce::String& nameOrIndex)
{
    auto* vellaris = dynamic_cast<VellarisProcessor*> (&processor);
    const auto index = factoryIndexOf (nameOrIndex);

    if (vellaris == nullptr || index < 0)
        return "--preset takes a factory preset's name or index (see --help), not \"" + nameOrIndex + "\"";

    PresetManager presets (vellaris->getParameterTree());
    const auto* row = presets.loadFactoryPreset (index);
    vellaris->hissEnabled = row->hissEnabled;
    vellaris->presetIndex = index;
    return {};
}

juce::String restoreStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;

    if (const auto kind = kindOf (file); kind != PathKind::regularFile)
        return "cannot read \"" + file.getFullPathName() + "\": it " + describe (kind);

    if (! file.loadFileAsData (block))
        return "cannot read \"" + file.getFullPathName() + "\"";

    // Only a restored state moves the user-interface change counter.
    auto* vellaris = dynamic_cast<VellarisProcessor*> (&processor);
    const auto before = vellaris != nullptr ? vellaris->uiStateChangeCount.load() : 0;
    processor.setStateInformation (block.getData(), (int) block.getSize());

    if (vellaris == nullptr || vellaris->uiStateChangeCount.load() == before)
        return "\"" + file.getFullPathName() + "\" holds no VELLARIS state";

    return {};
}

juce::String saveStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    if (! file.replaceWithData (block.getData(), block.getSize()))
        return "cannot write \"" + file.getFullPathName() + "\"";

    return {};
}

juce::String factoryPresetList()
{
    juce::String list;

    for (int i = 0; i < PresetManager::getNumFactoryPresets(); ++i)
        list << "  " << juce::String (i).paddedLeft (' ', 2) << "  " << PresetManager::getFactoryPresetName (i) << "\n";

    return list;
}
} // namespace vellaris::render
