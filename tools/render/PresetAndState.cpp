/*
 * Loads presets and saved state into a processor and writes its state back out. applyPreset takes
 * a factory preset by name or index, a preset file path ending in the user preset extension, or a
 * user preset's name. After applying, it collects warnings by rereading the file's text, so each
 * warning names the value that was actually used. restoreStateFile detects whether the processor
 * accepted the data from a change counter. The remaining functions write the state to an output
 * target and list the factory presets.
 */
#include "PresetAndState.h"

#include "presets/PresetManager.h"
#include "presets/UserPresetFiles.h"
#include "processor/VellarisProcessor.h"

#include "common/OutputFile.h"
#include "ParameterList.h"
#include "common/PathKind.h"
#include "RenderOptions.h"

#include "common/OptionReader.h"

#include <cmath>

namespace vellaris::render
{
namespace
{
    int factoryIndexOf (const juce::String& nameOrIndex)
    {
        // Names are matched, ignoring case, before the text is read as an index.
        for (int i = 0; i < PresetManager::getNumFactoryPresets(); ++i)
            if (PresetManager::getFactoryPresetName (i).equalsIgnoreCase (nameOrIndex.trim()))
                return i;

        // An index must be a whole number within the factory preset count; anything else gives -1.
        if (const auto number = parseNumber (nameOrIndex); number && *number == std::floor (*number))
            if (*number >= 0 && *number < PresetManager::getNumFactoryPresets())
                return (int) *number;

        return -1;
    }

    juce::String plainValueOf (const juce::RangedAudioParameter& parameter)
    {
        // The value is the parameter's current real value, read after the preset has been applied.
        return juce::String (parameter.convertFrom0to1 (parameter.getValue()));
    }

    /** What the loader made of each setting of a preset file it did not take as written: it leaves
        out unknown IDs, reads the number a text starts with (0 when none) and keeps values inside
        the parameter's range. Read after the preset is applied, so each names the value used. */
    juce::StringArray presetFileWarnings (VellarisProcessor& processor, const juce::File& file)
    {
        juce::StringArray warnings;
        // Files over the size cap or that fail to parse produce no warnings, matching the loader,
        // which rejects them.
        if (file.getSize() > UserPresetFiles::maxFileBytes)
            return warnings;

        // From the text alone, as the loader reads it, so the document cannot pull in other files.
        juce::XmlDocument document (file.loadFileAsString());
        const auto root = document.getDocumentElement();
        if (root == nullptr)
            return warnings;

        const auto& allowed = PresetManager::getFactoryPresetParameterIds();
        const auto prefix = "preset \"" + file.getFullPathName() + "\": ";

        for (const auto* child : root->getChildIterator())
        {
            // Only PARAM elements carrying both an id and a value attribute are checked;
            // everything else is skipped.
            if (! child->getTagName().equalsIgnoreCase ("PARAM") || ! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
                continue;

            const auto id = child->getStringAttribute ("id");
            const auto text = child->getStringAttribute ("value");
            auto* parameter = processor.getParameterTree().getParameter (id);

            if (parameter == nullptr)
            {
                const auto nearest = nearestParameterIds (processor, id);
                warnings.add (prefix + "unknown parameter ID \"" + id + "\", left out"
                              + (nearest.isEmpty() ? juce::String() : " (did you mean " + nearest.joinIntoString (", ") + "?)"));
                continue;
            }

            // An ID that exists but is not among the preset parameter IDs is reported as left out.
            if (! allowed.contains (id))
            {
                warnings.add (prefix + "\"" + id + "\" is no setting a preset holds, left out");
                continue;
            }

            const auto number = tools::parseDecimal (text);
            const auto& range = parameter->getNormalisableRange();

            if (! number)
                warnings.add (prefix + "\"" + id + "\" has \"" + text + "\", not a number; " + plainValueOf (*parameter) + " used");
            else if ((float) *number < range.start || (float) *number > range.end)
                warnings.add (prefix + "\"" + id + "\" is " + text.trim() + ", outside " + juce::String (range.start) + " to "
                              + juce::String (range.end) + "; " + plainValueOf (*parameter) + " used");
        }
        return warnings;
    }
} // namespace

PresetProblem applyPreset (juce::AudioProcessor& processor, const juce::String& preset, juce::StringArray& warnings)
{
    auto* vellaris = dynamic_cast<VellarisProcessor*> (&processor);
    if (vellaris == nullptr)
        return { "the processor takes no presets" };

    // Problems built by this lambda carry true as their second member; the usage problems below
    // are built without it.
    const auto unreadable = [] (const juce::String& message) { return PresetProblem { message, true }; };

    PresetManager presets (vellaris->getParameterTree());

    // Text ending with the file extension always goes to the file path, even if it also matches a
    // factory name or index.
    if (const auto index = factoryIndexOf (preset); index >= 0 && ! preset.endsWithIgnoreCase (UserPresetFiles::fileExtension))
    {
        const auto* row = presets.loadFactoryPreset (index);
        // A factory preset clears any user preset name and sets hissEnabled and presetIndex from
        // that preset.
        vellaris->setUserPresetName ({});
        vellaris->hissEnabled = row->hissEnabled;
        vellaris->presetIndex = index;
        return {};
    }

    const UserPresetFiles userFolder;
    PresetValues values;
    juce::String name;
    juce::File file;

    if (preset.endsWithIgnoreCase (UserPresetFiles::fileExtension))
    {
        // A relative path is resolved against the current working directory.
        file = juce::File::getCurrentWorkingDirectory().getChildFile (preset);
        const auto kind = tools::kindOf (file);
        juce::MemoryBlock data;

        // The path kind is checked first, so directories and missing paths get a message
        // describing what the path is.
        if (kind != tools::PathKind::regularFile)
            return unreadable ("cannot read the preset file \"" + file.getFullPathName() + "\": it " + describe (kind));

        if (file.getSize() > UserPresetFiles::maxFileBytes || ! file.loadFileAsData (data))
            return unreadable ("cannot read the preset file \"" + file.getFullPathName() + "\"");

        values = UserPresetFiles::readPresetText (data.getData(), data.getSize());
        name = file.getFileNameWithoutExtension();

        if (values.empty())
            return unreadable ("\"" + file.getFullPathName() + "\" holds no VELLARIS preset");
    }
    else
    {
        values = userFolder.readUserPresetFile (preset.trim());
        name = preset.trim();
        file = userFolder.getUserPresetFile (name);

        // A user preset file that exists but yields no values is reported as unreadable. A missing
        // one instead gets the usage message below.
        if (values.empty() && file.existsAsFile())
            return unreadable ("cannot read the user preset \"" + name + "\": \"" + file.getFullPathName()
                               + "\" holds no VELLARIS preset");

        if (values.empty())
            return { "--preset takes a factory preset's name or index (see --help), a user preset's name (none in \""
                     + userFolder.getFolder().getFullPathName() + "\" is called \"" + name + "\") or a "
                     + UserPresetFiles::fileExtension + " file, not \"" + preset + "\"" };
    }

    presets.applyPresetValues (values);
    // Warnings are gathered after applying the values, so plainValueOf reports the values the
    // loader settled on.
    warnings.addArray (presetFileWarnings (*vellaris, file));

    // As the page names it: the preset's place in the user's list, when it is there.
    juce::StringArray userPresets;
    userFolder.scanUserPresets (userPresets);
    // The match ignores case, and the list's own spelling becomes the preset name. With 20 factory
    // presets, user position 2 gives presetIndex 22. A name not in the list keeps the current
    // presetIndex.
    const auto position = userPresets.indexOf (name, true);
    vellaris->setUserPresetName (position >= 0 ? userPresets[position] : name);
    if (position >= 0)
        vellaris->presetIndex = PresetManager::getNumFactoryPresets() + position;

    return {};
}

juce::String restoreStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;

    if (const auto kind = tools::kindOf (file); kind != tools::PathKind::regularFile)
        return "cannot read \"" + file.getFullPathName() + "\": it " + describe (kind);

    if (! file.loadFileAsData (block))
        return "cannot read \"" + file.getFullPathName() + "\"";

    // Only a restored state moves the user-interface change counter.
    auto* vellaris = dynamic_cast<VellarisProcessor*> (&processor);
    // A processor that is not a VellarisProcessor always ends up reporting that the file holds no
    // state.
    const auto before = vellaris != nullptr ? vellaris->uiStateChangeCount.load() : 0;
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // If setStateInformation left the counter unchanged, the data was not taken as a state.
    if (vellaris == nullptr || vellaris->uiStateChangeCount.load() == before)
        return "\"" + file.getFullPathName() + "\" holds no VELLARIS state";

    return {};
}

juce::String writeState (juce::AudioProcessor& processor, tools::OutputTarget& target)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // An empty string means the write succeeded; otherwise the target's error text is passed back.
    return target.writeAll (block);
}

juce::String factoryPresetList()
{
    juce::String list;

    for (int i = 0; i < PresetManager::getNumFactoryPresets(); ++i)
        list << "  " << juce::String (i).paddedLeft (' ', 2) << "  " << PresetManager::getFactoryPresetName (i) << "\n";

    return list;
}
} // namespace vellaris::render
