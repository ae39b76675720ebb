#pragma once

#include "presets/PresetManager.h"
#include "presets/UserPresetFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

class VellarisProcessor;

namespace vellaris::editor
{
/** What the page asks of the presets: loading a factory or user preset by index, saving and
    removing user presets by name, and the list of user presets it shows. Results reach the page
    only as events; the processor keeps the preset index, the hiss flag and the user preset's
    name. A save or removal that fails is logged with its reason, and the list sent after it
    carries a "failure" object {action: "save", "replace" or "remove", name, reason} so that the
    page can say so. Message thread only. */
class PagePresets
{
public:
    /** Sends one event to the page; may be empty while there is no page. */
    using EventSender = std::function<void (const juce::Identifier&, const juce::var&)>;

    /** Index of the first user preset; below it are the factory presets. */
    static constexpr int firstUserPresetIndex = numFactoryPresets;

    PagePresets (VellarisProcessor& processor, PresetManager& manager, juce::StringArray& userPresets,
                 UserPresetFiles files, EventSender sendEvent);

    void loadPresetByIndex (const juce::var& payload);
    void saveUserPresetByName (const juce::var& payload);
    void removeUserPresetByName (const juce::var& payload);
    void refreshUserPresets();

    /** Rebuilds the user preset list from the folder. A file left out for what it is (a pipe, a
        device, a huge file) or for its name (not UTF-8, control characters) is logged the first
        time this page's presets see it. */
    void scanUserPresets();

    void sendUserPresetsChanged();

    /** {names, values (normalised, per name), presetIndex}; the files are read anew each time. */
    juce::var makeUserPresetsObject() const;

    /** The user preset's place in the list when one is current (-1 when it is gone), else the
        processor's preset index. */
    int getCurrentPresetIndex() const;

    /** The preset IDs with the values of the pair on screen, or of its link leader. */
    PresetValues getPresetValuesForSaving() const;

private:
    enum class Failure { save, replace, remove };

    void reportFailure (Failure failure, const juce::String& name, const juce::Result& result);
    void loadUserPreset (int index);
    void loadFactoryPreset (int index);
    void send (const juce::Identifier& event, const juce::var& value) const;
    void log (const juce::String& text) const;

    VellarisProcessor& processor;
    PresetManager& manager;
    juce::StringArray& userPresets;
    UserPresetFiles files;
    EventSender sendEvent;
    std::set<juce::String> loggedSkips;
};
} // namespace vellaris::editor
