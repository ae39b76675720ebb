#pragma once

#include "FactoryPresets.h"
#include "PresetFileNames.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** User presets as files named after the preset in one per-user folder: writing, reading,
    removing, and the scan that keeps the editor's list of names in step with the folder.
    Message thread only. No operation logs; failures come back as a failed result that says why,
    or an empty list.

    The folder is looked up without regard to letter case, as on the systems the presets first
    lived on: a name finds its file in any case, and saving a name overwrites the file that
    already holds it in another case. A name that could point outside the folder finds nothing.

    Only regular files (after following links) of at most maxFileBytes are listed or read, and
    never in a way that could wait: a pipe, a device or a huge file in the folder is skipped. */
class UserPresetFiles
{
public:
    /** Far above any real preset (a few kilobytes). */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** A file in the folder whose name ends in the extension but is not listed. */
    struct SkippedFile
    {
        using Reason = SkipReason;

        /** The file's name as printableFileName writes it. */
        juce::String fileName;
        Reason reason;

        bool operator== (const SkippedFile&) const = default;
    };

    /** The user's documents folder, then "Tarnwick", "VELLARIS", "Presets"; empty when the
        documents folder is unknown. */
    static juce::File getUserPresetFolder();

    /** A legal preset name, possibly empty: trimmed, without the characters a file name cannot
        hold, control characters or the controls that reorder text, without leading dots, at
        most 48 characters. */
    static juce::String sanitisePresetName (const juce::String& text);

    static constexpr const char* fileExtension = ".vlpreset";

    /** Works in the user's own preset folder. */
    UserPresetFiles();

    /** Works in the given folder. */
    explicit UserPresetFiles (juce::File folder);

    const juce::File& getFolder() const noexcept { return folder; }

    /** The file for a name; an empty file when the name is empty, could leave the folder, or
        there is no folder. */
    juce::File getUserPresetFile (const juce::String& name) const;

    /** Writes the values under the (again sanitised) name, then rescans. Fails, saying why, when
        the name is empty or the file could not be written; the old file of the name stays whole. */
    juce::Result writeUserPresetFile (juce::StringArray& userPresets, const juce::String& name, const PresetValues& values) const;

    /** The pairs a file holds, in file order; empty when the file cannot be used. */
    PresetValues readUserPresetFile (const juce::String& name) const;

    /** The pairs a preset file's bytes hold, in file order; empty when they are no preset, or a
        document nested or built in a way no preset is. */
    static PresetValues readPresetText (const void* data, size_t size);

    /** Deletes the file (to the trash when deleting fails) and rescans. Fails, saying why, when the
        file stays; without a rescan when there is no such file. */
    juce::Result deleteUserPresetFile (juce::StringArray& userPresets, const juce::String& name) const;

    /** Rebuilds the list from the folder in natural order, ignoring case. True when it changed.
        The files left out for what they are or for their names go to `skipped` when given. */
    bool scanUserPresets (juce::StringArray& userPresets, std::vector<SkippedFile>* skipped = nullptr) const;

private:
    /** The folder's files whose names end in the extension, as the bytes the folder holds. */
    std::vector<std::string> presetFileNames() const;
    juce::File fileNamed (const juce::String& fileName) const;

    juce::File folder;
};
