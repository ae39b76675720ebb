/*
 * Maps preset names to files in one folder and back. Names are sanitised on save, looked up
 * exactly and then without regard to case, and never allowed to leave the folder. Writing builds a
 * small XML document of PARAM id/value pairs and hands its bytes to presetfolder::replaceFile.
 * Reading stats the file, opens it without blocking, checks it again through the open descriptor
 * and reads at most maxFileBytes before parsing. Every write or delete ends in scanUserPresets,
 * which rebuilds the caller's name list from presetFileNames, sorts it naturally and reports each
 * file it left out and why.
 */
#include "UserPresetFiles.h"

#include "PresetFolderCalls.h"

#include "common/SafeXmlText.h"
#include "diagnostics/ProductDataFolder.h"
#include "DecimalText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Applied after illegal and control characters are gone, so the limit counts only what is left.
constexpr int maxNameLength = 48;

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String result;
    // The input's UTF-8 size is an upper bound for the result, since characters are only removed.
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
    // A separator could reach a subfolder, and ".." could reach outside the folder. Such names are
    // refused rather than cleaned, so getUserPresetFile gives an empty file for them.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\"))
        return false;

    for (auto c : name)
        if (isControlCharacter (c))
            return false;

    return true;
}

bool hasPresetExtension (std::string_view fileName)
{
    const std::string_view extension (UserPresetFiles::fileExtension);

    if (fileName.size() < extension.size())
        return false;

    const auto tail = fileName.substr (fileName.size() - extension.size());
    // Only the file name's ASCII capitals are folded, so this depends on the extension constant
    // being lower case. "Pad.VLPRESET" matches, and a name shorter than the extension never does.
    return std::equal (tail.begin(), tail.end(), extension.begin(),
                       [] (char a, char b) { return (a >= 'A' && a <= 'Z' ? (char) (a | 0x20) : a) == b; });
}

/** The preset name in a file name that ends in the extension. */
PresetFileName presetNameOf (std::string_view fileName)
{
    // Cuts the extension's length without checking it, so it must only be given names that passed
    // hasPresetExtension.
    return PresetFileName::fromBytes (fileName.substr (0, fileName.size() - std::strlen (UserPresetFiles::fileExtension)));
}

/** Whether an entry is a folder, or a link to one. */
bool isFolderEntry (const juce::File& folder, const std::string& name)
{
    struct stat info {};
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    // stat follows links, so a link to a folder is excluded as well. An entry that cannot be
    // stat'ed, such as a dangling link, counts as no folder and stays listed, and reasonToSkip
    // later skips it.
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool comesBefore (const juce::String& a, const juce::String& b)
{
    const auto natural = a.compareNatural (b, false);
    // Natural, case-insensitive order comes first, so "Pad 2" sorts before "Pad 10". Names equal
    // apart from case, such as "pad" and "Pad", fall back to the exact comparison, so the result
    // does not depend on the order the folder was listed in.
    return natural != 0 ? natural < 0 : a.compare (b) < 0;
}

std::optional<SkipReason> reasonToSkip (const struct stat& info)
{
    if (! S_ISREG (info.st_mode))
        return SkipReason::notARegularFile;

    // Strictly greater, so a file of exactly 1 MiB is still listed and read.
    if (info.st_size > UserPresetFiles::maxFileBytes)
        return SkipReason::tooLarge;

    return std::nullopt;
}

/** Looked at without opening it: opening a device can do something, a pipe can wait. */
std::optional<SkipReason> reasonToSkip (const juce::File& file)
{
    struct stat info {};

    // A path that cannot be stat'ed is reported as not a regular file, not as a reason of its own.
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

    // O_NONBLOCK keeps open from waiting on a pipe that replaced the file after the stat.
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::optional<std::string> bytes;
    struct stat info {};

    // fstat sees what was actually opened, which closes the gap between the path check and the
    // open.
    if (::fstat (fd, &info) == 0 && ! reasonToSkip (info))
    {
        std::string read;
        char chunk[16384];

        for (;;)
        {
            const auto n = ::read (fd, chunk, sizeof (chunk));

            if (n < 0 && errno == EINTR)
                continue;

            // An error, or a file that grew past the limit since fstat, leaves bytes empty, so
            // nothing partial is returned.
            if (n < 0 || read.size() + (size_t) n > (size_t) UserPresetFiles::maxFileBytes)
                break;

            // End of file is the only way to a result. An empty file yields an empty string, which
            // readPresetText refuses for its size of zero.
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

    // One dot at a time, each followed by a trim, so ". .Pad" ends as "Pad".
    while (name.startsWithChar ('.'))
        name = name.substring (1).trimStart();

    // Cut only after the dots are gone. Spaces left at the end of the cut are trimmed.
    return name.substring (0, maxNameLength).trimEnd();
}

UserPresetFiles::UserPresetFiles() : UserPresetFiles (getUserPresetFolder()) {}

UserPresetFiles::UserPresetFiles (juce::File presetFolder) : folder (std::move (presetFolder)) {}

juce::File UserPresetFiles::getUserPresetFile (const juce::String& name) const
{
    // With no folder, fileNamed would build a path at the file-system root.
    if (folder == juce::File() || ! staysInFolder (name))
        return {};

    const auto fileName = name + fileExtension;
    const auto exact = fileNamed (fileName);

    if (exact.exists())
        return exact;

    // Runs only when no file has the exact name. It takes the first usable name that matches
    // ignoring case, and builds the file from the bytes the folder holds, so "pad" finds
    // "Pad.vlpreset".
    for (const auto& bytes : presetFileNames())
        if (const auto other = presetNameOf (bytes); other.problem == std::nullopt && other.name.equalsIgnoreCase (name))
            return fileNamed (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));

    // With no match, this file does not exist yet; it is the one a new preset is written to.
    return exact;
}

juce::Result UserPresetFiles::writeUserPresetFile (juce::StringArray& userPresets, const juce::String& name,
                                                   const PresetValues& values) const
{
    // Sanitised again here because the file name is derived from this text.
    const auto cleanName = sanitisePresetName (name);

    if (cleanName.isEmpty())
        return juce::Result::fail ("the name is empty");

    const auto file = getUserPresetFile (cleanName);

    if (file == juce::File())
        return juce::Result::fail ("there is no documents folder");

    // The folder is made on the first save. A nonzero error ends the save before any file is
    // touched.
    if (const auto error = presetfolder::makeFolder (folder))
        return juce::Result::fail (presetfolder::describeError (error));

    juce::XmlElement root ("VellarisPreset");
    root.setAttribute ("version", "1");
    root.setAttribute ("name", cleanName);

    for (const auto& [id, value] : values)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        // Stored as attribute text; readPresetText turns it back into a float through readDecimal.
        param->setAttribute ("value", (double) value);
    }

    juce::MemoryOutputStream text;
    root.writeTo (text);
    const auto error = presetfolder::replaceFile (file, text.getMemoryBlock());

    // Rescanned whether or not the write succeeded, so the list matches whatever the folder now
    // holds.
    scanUserPresets (userPresets);
    return error == 0 ? juce::Result::ok() : juce::Result::fail (presetfolder::describeError (error));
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
    // The same limit readPresetBytes keeps, which covers bytes that come from elsewhere.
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
        // Children that are not PARAM, or lack either attribute, are skipped and do not fail the
        // file. Duplicate ids are all kept, in file order.
        if (! child->getTagName().equalsIgnoreCase ("PARAM") || ! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;

        // A value too large for a float or not a number at all is not a setting.
        const auto value = (float) readDecimal (child->getStringAttribute ("value"));

        if (std::isfinite (value))
            values.emplace_back (child->getStringAttribute ("id"), value);
    }

    return values;
}

juce::Result UserPresetFiles::deleteUserPresetFile (juce::StringArray& userPresets, const juce::String& name) const
{
    const auto file = getUserPresetFile (name);

    // This return skips the rescan.
    if (! file.existsAsFile())
        return juce::Result::fail ("the file is no longer there");

    const auto error = presetfolder::removeFile (file);
    // Rescanned even when removal failed, so the list reflects the folder either way.
    scanUserPresets (userPresets);
    return error == 0 ? juce::Result::ok() : juce::Result::fail (presetfolder::describeError (error));
}

bool UserPresetFiles::scanUserPresets (juce::StringArray& userPresets, std::vector<SkippedFile>* skipped) const
{
    juce::StringArray names;
    std::vector<SkippedFile> left;

    for (const auto& bytes : presetFileNames())
    {
        const auto fileName = presetNameOf (bytes);
        auto reason = fileName.problem;

        // Only a name that decodes cleanly is then stat'ed, so each file is left out for its name
        // or for what it is, never both.
        if (! reason)
            reason = reasonToSkip (fileNamed (juce::String::fromUTF8 (bytes.data(), (int) bytes.size())));

        if (reason)
            left.push_back ({ printableFileName (bytes), *reason });
        else
            names.add (fileName.name);
    }

    std::sort (names.begin(), names.end(), comesBefore);

    if (skipped != nullptr)
    {
        // Sorted the same way as the names, so the report keeps one order from scan to scan.
        std::sort (left.begin(), left.end(), [] (const auto& a, const auto& b) { return comesBefore (a.fileName, b.fileName); });
        *skipped = std::move (left);
    }

    // StringArray equality compares element by element, with case. An unchanged list is left as it
    // is and false is returned.
    if (names == userPresets)
        return false;

    userPresets = std::move (names);
    return true;
}

std::vector<std::string> UserPresetFiles::presetFileNames() const
{
    std::vector<std::string> names;

    if (folder == juce::File())
        return names;

    // Keeps entries with the extension in any letter case that are not folders. Regular-file and
    // size checks come later, in scanUserPresets.
    for (auto& name : presetfolder::entryNames (folder))
        if (hasPresetExtension (name) && ! isFolderEntry (folder, name))
            names.push_back (std::move (name));

    return names;
}

juce::File UserPresetFiles::fileNamed (const juce::String& fileName) const
{
    // Built from the folder's path rather than with getChildFile, which reads a leading "~" as
    // somebody's home folder.
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}
