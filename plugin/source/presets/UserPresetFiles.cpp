#include "UserPresetFiles.h"

#include "SafeXmlText.h"

#include "diagnostics/ProductDataFolder.h"
#include "DecimalText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maxNameLength = 48;

/** Control characters, and the controls that reorder the text around them (embeddings,
    overrides and isolates), with which one name could show as another. */
bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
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

using SkipReason = UserPresetFiles::SkippedFile::Reason;

std::optional<SkipReason> reasonToSkip (const struct stat& info)
{
    if (! S_ISREG (info.st_mode))
        return SkipReason::notARegularFile;

    if (info.st_size > UserPresetFiles::maxFileBytes)
        return SkipReason::tooLarge;

    return std::nullopt;
}

/** Looked at without opening it: opening a device can do something, a pipe can wait. */
std::optional<SkipReason> reasonToSkip (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return SkipReason::notARegularFile;

    return reasonToSkip (info);
}

/** The file's bytes when it is one to read. Opened without waiting and checked again once open,
    in case it was replaced by a pipe or a device in between. */
std::optional<std::string> readPresetBytes (const juce::File& file)
{
    if (reasonToSkip (file))
        return std::nullopt;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::optional<std::string> bytes;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && ! reasonToSkip (info))
    {
        std::string read;
        char chunk[16384];

        for (;;)
        {
            const auto n = ::read (fd, chunk, sizeof (chunk));

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0 || read.size() + (size_t) n > (size_t) UserPresetFiles::maxFileBytes)
                break;

            if (n == 0)
            {
                bytes = std::move (read);
                break;
            }

            read.append (chunk, (size_t) n);
        }
    }

    ::close (fd);
    return bytes;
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

    if (file == juce::File())
        return {};

    const auto bytes = readPresetBytes (file);
    return bytes ? readPresetText (bytes->data(), bytes->size()) : PresetValues {};
}

PresetValues UserPresetFiles::readPresetText (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) maxFileBytes)
        return {};

    // UTF-8 only, as presets are written; a byte-order mark is left out.
    auto* bytes = static_cast<const char*> (data);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    // A preset has about forty tags.
    if (! isSafeXmlText (bytes, size, 1024))
        return {};

    const auto text = juce::String::fromUTF8 (bytes, (int) size);

    // Parsed from the text alone, so the document cannot pull in other files.
    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("VellarisPreset"))
        return {};

    PresetValues values;

    for (const auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM") || ! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;

        // A value too large for a float or not a number at all is not a setting.
        const auto value = (float) readDecimal (child->getStringAttribute ("value"));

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

bool UserPresetFiles::scanUserPresets (juce::StringArray& userPresets, std::vector<SkippedFile>* skipped) const
{
    juce::StringArray names;
    std::vector<SkippedFile> left;

    for (const auto& file : presetFilesInFolder())
    {
        const auto name = file.getFileNameWithoutExtension();

        if (! staysInFolder (name))
            continue;

        if (const auto reason = reasonToSkip (file))
            left.push_back ({ file.getFileName(), *reason });
        else
            names.add (name);
    }

    std::sort (names.begin(), names.end(), comesBefore);

    if (skipped != nullptr)
    {
        std::sort (left.begin(), left.end(), [] (const auto& a, const auto& b) { return comesBefore (a.fileName, b.fileName); });
        *skipped = std::move (left);
    }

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
