/*
 * Carries out the page's preset requests: loading by index, saving and removing by name, and
 * rescanning the folder. Factory rows and user presets share one index space, and user entries
 * start at firstUserPresetIndex in the order of the shared userPresets list. After a change it
 * records the preset on the processor, logs the outcome and sends presetChanged or
 * userPresetsChanged so the page redraws. Failures are logged and, when a sender exists, sent to
 * the page inside a failure field. All file access goes through UserPresetFiles.
 */
#include "PagePresets.h"

#include "InitialisationData.h"
#include "PagePayload.h"
#include "common/ParameterIds.h"
#include "processor/VellarisProcessor.h"

#include <cmath>

namespace vellaris::editor
{
namespace
{
juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

// Gives the lowest linked pair below numPairs, or -1 for an empty mask. For example, 0b0110 gives
// 1.
int lowestSetBit (std::uint32_t mask) noexcept
{
    for (int pair = 0; pair < params::numPairs; ++pair)
        if ((mask & (1u << pair)) != 0)
            return pair;
    return -1;
}
} // namespace

PagePresets::PagePresets (VellarisProcessor& p, PresetManager& m, juce::StringArray& list, UserPresetFiles f,
                          EventSender sender)
    : processor (p), manager (m), userPresets (list), files (std::move (f)), sendEvent (std::move (sender))
{
}

void PagePresets::loadPresetByIndex (const juce::var& payload)
{
    // The payload is the bare index, not an object. Negative indexes load nothing.
    const auto index = payload::toInt (payload);

    if (index >= firstUserPresetIndex)
        loadUserPreset (index);
    else if (index >= 0)
        loadFactoryPreset (index);
}

void PagePresets::loadUserPreset (int index)
{
    const auto k = index - firstUserPresetIndex;
    // k is never negative here, and an index past the end of the list is ignored.
    if (k >= userPresets.size())
        return;

    const auto name = userPresets[k];
    const auto values = files.readUserPresetFile (name);

    // An empty value list means the file could not be read. The folder is rescanned and the list
    // resent so the page's entries match the disk again.
    if (values.empty())
    {
        log ("user preset NOT loaded (unreadable): " + quoted (name));
        scanUserPresets();
        sendUserPresetsChanged();
        return;
    }

    manager.applyPresetValues (values);
    processor.setUserPresetName (name);
    processor.presetIndex = index;
    log ("user preset loaded: " + quoted (name));
    send ("presetChanged", index);
    // The list is resent as well because it carries presetIndex, which has just changed.
    sendUserPresetsChanged();
}

void PagePresets::loadFactoryPreset (int index)
{
    const auto* row = manager.loadFactoryPreset (index);
    if (row == nullptr)
        return;

    // Clearing the user name makes getCurrentPresetIndex treat presetIndex as a factory row.
    processor.setUserPresetName ({});
    processor.hissEnabled = row->hissEnabled;
    processor.presetIndex = index;
    log ("preset loaded: #" + juce::String (index) + " " + quoted (juce::String::fromUTF8 (row->name)));
    send ("hissChanged", row->hissEnabled);
    send ("presetChanged", index);
}

void PagePresets::saveUserPresetByName (const juce::var& payload)
{
    const auto name = UserPresetFiles::sanitisePresetName (payload::readText (payload, "name"));
    // This has to be checked before writing: once the write has run, the file may exist either
    // way, and a failure could no longer be named as a save or a replace.
    const auto replacing = name.isNotEmpty() && files.getUserPresetFile (name).existsAsFile();
    const auto result = files.writeUserPresetFile (userPresets, name, getPresetValuesForSaving());

    if (result.failed())
    {
        reportFailure (replacing ? Failure::replace : Failure::save, name, result);
        return;
    }

    processor.setUserPresetName (name);
    // Read back through the same list passed to writeUserPresetFile, so the name's position there
    // gives the index.
    processor.presetIndex = getCurrentPresetIndex();
    log ("user preset saved: " + quoted (name));
    sendUserPresetsChanged();
}

void PagePresets::removeUserPresetByName (const juce::var& payload)
{
    const auto name = payload::readText (payload, "name");

    // Only names already in the list, compared ignoring case, reach the deletion.
    if (! userPresets.contains (name, true))
        return;

    const auto result = files.deleteUserPresetFile (userPresets, name);

    if (result.failed())
    {
        reportFailure (Failure::remove, name, result);
        return;
    }

    log ("user preset removed: " + quoted (name));
    sendUserPresetsChanged();
}

void PagePresets::reportFailure (Failure failure, const juce::String& name, const juce::Result& result)
{
    static constexpr const char* actions[] { "save", "replace", "remove" };
    static constexpr const char* pastTenses[] { "saved", "replaced", "removed" };
    // The enum's values index both tables, so their order must stay save, replace, remove.
    const auto action = (size_t) failure;
    const auto reason = result.getErrorMessage();

    log ("user preset NOT " + juce::String (pastTenses[action]) + ": " + quoted (name) + " (" + reason + ")");

    if (! sendEvent)
        return;

    auto* details = new juce::DynamicObject();
    details->setProperty ("action", actions[action]);
    details->setProperty ("name", name);
    details->setProperty ("reason", reason);

    auto list = makeUserPresetsObject();
    // The failure travels on a full list object, so the page gets the current names along with the
    // error.
    list.getDynamicObject()->setProperty ("failure", juce::var (details));
    sendEvent ("userPresetsChanged", list);
}

void PagePresets::refreshUserPresets()
{
    scanUserPresets();
    sendUserPresetsChanged();
}

void PagePresets::scanUserPresets()
{
    std::vector<UserPresetFiles::SkippedFile> skipped;
    files.scanUserPresets (userPresets, &skipped);

    for (const auto& [fileName, reason] : skipped)
    {
        const auto line = "user preset file skipped (" + juce::String (describeSkipReason (reason)) + "): " + quoted (fileName);

        // loggedSkips keeps every distinct line, so a file skipped on each rescan is logged only
        // once for the life of this object.
        if (loggedSkips.insert (line).second)
            log (line);
    }
}

void PagePresets::sendUserPresetsChanged()
{
    if (sendEvent)
        sendEvent ("userPresetsChanged", makeUserPresetsObject());
}

juce::var PagePresets::makeUserPresetsObject() const
{
    auto& tree = processor.getParameterTree();
    juce::Array<juce::var> names, values;

    for (const auto& name : userPresets)
    {
        names.add (name);
        // Each user preset file is read again here for its values, so building the object costs
        // one read per preset.
        values.add (makeNormalisedValuesObject (tree, files.readUserPresetFile (name)));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("names", names);
    object->setProperty ("values", values);
    object->setProperty ("presetIndex", getCurrentPresetIndex());
    return juce::var (object);
}

int PagePresets::getCurrentPresetIndex() const
{
    const auto name = processor.getUserPresetName();

    if (name.isEmpty())
    {
        // Without a user preset name only a factory row can be current; any other stored index
        // came from a damaged state and shows as no preset.
        const auto index = processor.presetIndex.load();
        // For example, a stored index of firstUserPresetIndex + 2 with no name gives -1.
        return index >= 0 && index < firstUserPresetIndex ? index : -1;
    }

    const auto position = userPresets.indexOf (name, true);
    // A name that is no longer in the list also gives -1.
    return position >= 0 ? firstUserPresetIndex + position : -1;
}

PresetValues PagePresets::getPresetValuesForSaving() const
{
    auto pair = juce::jlimit (0, params::numPairs - 1, processor.surroundPair.load());
    const auto mask = processor.getLinkMask();

    // When the shown pair is linked, the lowest linked pair is saved instead, so every pair in a
    // link saves the same values.
    if ((mask & (1u << pair)) != 0)
        pair = lowestSetBit (mask);

    auto& tree = processor.getParameterTree();
    PresetValues values;

    for (const auto& id : PresetManager::getFactoryPresetParameterIds())
    {
        // The per-pair parameter comes first, then the global one for ids that are not per pair.
        // Ids with neither are left out of the preset.
        auto* parameter = tree.getParameter (params::pairParameterId (pair, id));
        if (parameter == nullptr)
            parameter = tree.getParameter (id);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
        // The normalised value is clamped, then stored as a real value snapped to the parameter's
        // range.
        values.emplace_back (id, range.snapToLegalValue (range.convertFrom0to1 (normalised)));
    }

    return values;
}

void PagePresets::send (const juce::Identifier& event, const juce::var& value) const
{
    if (sendEvent)
        sendEvent (event, value);
}

void PagePresets::log (const juce::String& text) const
{
    processor.getDiagnostics().log (text);
}
} // namespace vellaris::editor
