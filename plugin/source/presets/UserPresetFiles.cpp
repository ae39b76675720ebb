#include "UserPresetFiles.h"

#include "diagnostics/ProductDataFolder.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int maxNameLength = 48;

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto c : text)
        if (! isControlCharacter (c))
            result += c;

    return result;
}

/** A name that stays one file inside the preset folder: not empty, not "." or "..", and without
    separators or control characters. */
bool staysInFolder (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\"))
        return false;

    for (auto c : name)
        if (isControlCharacter (c))
            return false;

    return true;
}

bool hasPresetExtension (const juce::File& file)
{
    return file.getFileName().endsWithIgnoreCase (UserPresetFiles::fileExtension);
}

bool comesBefore (const juce::String& a, const juce::String& b)
{
    const auto natural = a.compareNatural (b, false);
    return natural != 0 ? natural < 0 : a.compare (b) < 0;
}
} // namespace

juce::File UserPresetFiles::getUserPresetFolder()
{
    // Without a documents folder there is no folder at all: the children of an empty path
    // would land at the root of the file system.
    const auto documents = tw::userDocumentsFolder();

    if (documents == juce::File())
        return {};

    return documents.getChildFile ("Tarnwick").getChildFile ("VELLARIS").getChildFile ("Presets");
}

juce::String UserPresetFiles::sanitisePresetName (const juce::String& text)
{
    auto name = withoutControlCharacters (juce::File::createLegalFileName (text.trim())).trim();

    while (name.startsWithChar ('.'))
        name = name.substring (1).trimStart();

    return name.substring (0, maxNameLength).trimEnd();
}

UserPresetFiles::UserPresetFiles() : UserPresetFiles (getUserPresetFolder()) {}

UserPresetFiles::UserPresetFiles (juce::File presetFolder) : folder (std::move (presetFolder)) {}

juce::File UserPresetFiles::getUserPresetFile (const juce::String& name) const
{
    if (folder == juce::File() || ! staysInFolder (name))
        return {};

    // Built from the folder's path rather than with getChildFile, which reads a leading "~" as
    // somebody's home folder.
    const auto fileName = name + fileExtension;
    const juce::File exact (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    if (exact.exists())
        return exact;

    for (const auto& file : presetFilesInFolder())
        if (file.getFileName().equalsIgnoreCase (fileName))
            return file;

    return exact;
}

bool UserPresetFiles::writeUserPresetFile (juce::StringArray& userPresets, const juce::String& name,
                                           const PresetValues& values) const
{
    const auto cleanName = sanitisePresetName (name);

    if (cleanName.isEmpty())
        return false;

    juce::XmlElement root ("VellarisPreset");
    root.setAttribute ("version", "1");
    root.setAttribute ("name", cleanName);

    for (const auto& [id, value] : values)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", (double) value);
    }

    const auto file = getUserPresetFile (cleanName);

    if (file == juce::File() || ! folder.createDirectory())
        return false;

    // Written beside the target under a name the scan never lists, then renamed over it, so a
    // failed write leaves the old preset whole.
    juce::TemporaryFile temporary (file, folder.getNonexistentChildFile (".saving", ".tmp", false));
    bool written = false;

    if (juce::FileOutputStream out (temporary.getFile()); out.openedOk())
    {
        root.writeTo (out);
        out.flush();
        written = out.getStatus().wasOk();
    }

    written = written && temporary.overwriteTargetFileWithTemporary();

    scanUserPresets (userPresets);
    return written;
}

PresetValues UserPresetFiles::readUserPresetFile (const juce::String& name) const
{
    const auto file = getUserPresetFile (name);

    if (! file.existsAsFile())
        return {};

    // Parsed from the text alone, so the document cannot pull in other files.
    juce::XmlDocument document (file.loadFileAsString());
    const auto root = document.getDocumentElement();

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("VellarisPreset"))
        return {};

    PresetValues values;

    for (const auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM") || ! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;

        // A value too large for a float or not a number at all is not a setting.
        const auto value = (float) child->getDoubleAttribute ("value");

        if (std::isfinite (value))
            values.emplace_back (child->getStringAttribute ("id"), value);
    }

    return values;
}

bool UserPresetFiles::deleteUserPresetFile (juce::StringArray& userPresets, const juce::String& name) const
{
    const auto file = getUserPresetFile (name);

    if (! file.existsAsFile())
        return false;

    const bool removed = file.deleteFile() || file.moveToTrash();
    scanUserPresets (userPresets);
    return removed;
}

bool UserPresetFiles::scanUserPresets (juce::StringArray& userPresets) const
{
    juce::StringArray names;

    for (const auto& file : presetFilesInFolder())
        if (const auto name = file.getFileNameWithoutExtension(); staysInFolder (name))
            names.add (name);

    std::sort (names.begin(), names.end(), comesBefore);

    if (names == userPresets)
        return false;

    userPresets = std::move (names);
    return true;
}

juce::Array<juce::File> UserPresetFiles::presetFilesInFolder() const
{
    juce::Array<juce::File> files;

    if (folder == juce::File() || ! folder.isDirectory())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (hasPresetExtension (entry.getFile()))
            files.add (entry.getFile());

    return files;
}
