/*
 * Tests UserPresetFiles, which maps preset names to .vlpreset files in one folder and writes,
 * reads, scans and deletes them. Most tests use the UserPresetFolder fixture, whose
 * UserPresetFiles is bound to a folder under a temporary directory that starts out missing, so the
 * first write must create it. Writes and deletes take the caller's list and rescan it on success,
 * and the tests check both that list and the folder's real entries afterwards. Reading is checked
 * by name through readUserPresetFile and on raw bytes through readPresetText, and both must give
 * the same pair counts. A parameterised suite repeats save, replace and remove on a small file
 * system that is read-only or full, and is skipped where that cannot be mounted.
 */
#include "presets/UserPresetFiles.h"

#include "diagnostics/DiagnosticsTestSupport.h"
#include "presets/SmallFileSystem.h"
#include "support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>

using diagtest::ScopedHome;
using diagtest::TempFolder;

namespace
{
// Fields are initialised in declaration order: temp, then folder inside it, then files bound to
// folder. Moving files above folder would bind it to an empty path. Nothing creates folder up
// front.
class UserPresetFolder : public ::testing::Test
{
protected:
    TempFolder temp;
    juce::File folder = temp.folder.getChildFile ("Documents/Tarnwick/VELLARIS/Presets");
    UserPresetFiles files { folder };
    // The list that write, delete and scan update in place; each test starts with it empty.
    juce::StringArray list;

    // Not getChildFile, which takes a leading "~" for a home folder.
    juce::File fileNamed (const juce::String& fileName) const
    {
        // Plain string joining keeps names such as "..x" or "~root" exactly as written, so
        // expected file names compare against exactly what UserPresetFiles must produce.
        return juce::File (folder.getFullPathName() + "/" + fileName);
    }

    // Creates the folder first because replaceWithText needs the parent to exist. An ASSERT inside
    // a void helper only returns from the helper, so a failure is recorded but the calling test
    // goes on.
    void place (const juce::String& fileName, const juce::String& text = "<VellarisPreset/>")
    {
        folder.createDirectory();
        ASSERT_TRUE (fileNamed (fileName).replaceWithText (text));
    }

    /** Every entry of the folder, hidden ones included, by name. */
    juce::StringArray entries() const
    {
        juce::StringArray names;
        // Not recursive, so only the folder's own entries count, leftover temporaries included.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // sort (false) is case-sensitive, which gives a fixed order to compare against.
        names.sort (false);
        return names;
    }
};

// The stored values for most writes; derez at 0.2f is not exact in binary, so the written file
// shows its full double digits.
const PresetValues someValues { { "hpf_freq", 40.0f }, { "derez", 0.2f }, { "reverb_type", 3.0f } };
} // namespace

// Sanitising drops leading spaces and dots and trailing spaces but keeps a trailing dot. It
// removes separators, the listed punctuation and control characters, and cuts to 48 characters;
// the accented case shows the cut counts characters, not bytes.
TEST (UserPresetNames, SanitisedToOneLegalFileName)
{
    const juce::String sixtyLetters = juce::String::repeatedString ("abcdefghij", 6);
    const juce::String sixtyAccents = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 60);

    // Worked cases: "word" plus 51 blanks plus "x" is cut to "word" and 44 blanks, and trimming
    // then leaves "word". In the last case the escaped character goes first, so the blank and dot
    // after it become leading and are dropped too.
    const std::pair<juce::String, juce::String> cases[] {
        { "  ..My:Preset?  ", "MyPreset" },
        { ". . .", "" },
        { "   ", "" },
        { "..", "" },
        { " My Preset. ", "My Preset." },
        { sixtyLetters, sixtyLetters.substring (0, 48) },
        { sixtyAccents, sixtyAccents.substring (0, 48) },
        { "a/b\\c", "abc" },
        { "../../etc/passwd", "etcpasswd" },
        { "\"#@,;:<>*^|?", "" },
        { "Tab\tName\r\n", "TabName" },
        { juce::String ("bell") + juce::String::charToString (7) + "ring", "bellring" },
        { "~root", "~root" },
        { "Pad 10", "Pad 10" },
        { "word " + juce::String::repeatedString (" ", 50) + "x", "word" },
        // Embeddings, overrides and isolates would let one name show as another.
        { juce::String::fromUTF8 ("Warm\xe2\x80\xae" "lav\xe2\x80\xac" "e"), "Warmlave" },
        { juce::String::fromUTF8 ("\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xad" "c"), "abc" },
        { juce::String::fromUTF8 ("\xe2\x81\xa6" "a\xe2\x81\xa7" "b\xe2\x81\xa8" "c\xe2\x81\xa9"), "abc" },
        { juce::String::fromUTF8 ("\xe2\x80\xae" " .Pad"), "Pad" },
    };

    // The streamed text labels any failing case with its input.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (UserPresetFiles::sanitisePresetName (text), expected) << text;
}

// HOME decides the folder. An absolute HOME gives the fixed Documents subpath under it, while an
// empty or relative HOME gives no folder at all, an empty juce::File.
TEST (UserPresetNames, TheFolderFollowsTheDocumentsFolderOrIsNone)
{
    TempFolder home;
    const auto homePath = home.folder.getFullPathName().toStdString();
    const std::pair<const char*, juce::File> cases[] {
        { homePath.c_str(), home.folder.getChildFile ("Documents/Tarnwick/VELLARIS/Presets") },
        { "", juce::File() },
        { "relative/home", juce::File() },
    };

    for (const auto& [value, expected] : cases)
    {
        // ScopedHome sets HOME only for this pass. Both the static lookup and a
        // default-constructed UserPresetFiles are checked under it.
        const ScopedHome scopedHome (value);
        EXPECT_EQ (UserPresetFiles::getUserPresetFolder(), expected) << "HOME=" << value;
        EXPECT_EQ (UserPresetFiles().getFolder(), expected) << "HOME=" << value;
    }
}

// getUserPresetFile does not sanitise. It appends .vlpreset to the name as given, so a trailing
// dot yields two dots. It returns an empty File for a name with a separator or a line break, or
// one that is empty, "." or "..". Every non-empty result must sit directly in the folder.
TEST_F (UserPresetFolder, ANameAlwaysMeansOneFileInsideTheFolder)
{
    const std::pair<juce::String, juce::String> cases[] {
        { "My Preset.", "My Preset..vlpreset" },
        { "A.b", "A.b.vlpreset" },
        { "~root", "~root.vlpreset" },
        { "..x", "..x.vlpreset" },
        { "a/b", "" },
        { "..\\b", "" },
        { "..", "" },
        { ".", "" },
        { "", "" },
        { "line\nbreak", "" },
    };

    for (const auto& [name, fileName] : cases)
    {
        const auto file = files.getUserPresetFile (name);
        EXPECT_EQ (file, fileName.isEmpty() ? juce::File() : fileNamed (fileName)) << name;

        if (file != juce::File())
            EXPECT_EQ (file.getParentDirectory(), folder) << name;
    }

    // With no folder there is no file, even for a harmless name.
    EXPECT_EQ (UserPresetFiles (juce::File()).getUserPresetFile ("Fine"), juce::File());
}

// The folder is missing, so the write must create it. The name is sanitised before it becomes both
// the file name and the list entry.
TEST_F (UserPresetFolder, WritesTheFileFormatAndReadsItBack)
{
    ASSERT_FALSE (folder.exists());
    ASSERT_TRUE (files.writeUserPresetFile (list, "  Warm & Wide  ", someValues));

    EXPECT_EQ (list, juce::StringArray ("Warm & Wide"));
    // The expected text fixes the format: CRLF line ends, an XML declaration and a blank line, the
    // name attribute escaped with & as &amp;, and each float written as its double value.
    EXPECT_EQ (fileNamed ("Warm & Wide.vlpreset").loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<VellarisPreset version=\"1\" name=\"Warm &amp; Wide\">\r\n"
               "  <PARAM id=\"hpf_freq\" value=\"40.0\"/>\r\n"
               "  <PARAM id=\"derez\" value=\"0.2000000029802322\"/>\r\n"
               "  <PARAM id=\"reverb_type\" value=\"3.0\"/>\r\n"
               "</VellarisPreset>\r\n");
    EXPECT_EQ (files.readUserPresetFile ("Warm & Wide"), someValues);
    // Only the final file may remain; any temporary used while saving must be gone.
    EXPECT_EQ (entries(), juce::StringArray ("Warm & Wide.vlpreset")) << "no temporary file is left";
}

// The second save differs only in letter case. It must reach the existing file instead of adding
// one, and the list keeps the first spelling.
TEST_F (UserPresetFolder, SavingANameAgainOverwritesItsFileInAnyLetterCase)
{
    ASSERT_TRUE (files.writeUserPresetFile (list, "My Preset", someValues));
    const auto before = list;

    const PresetValues changed { { "hpf_freq", 90.0f } };
    EXPECT_TRUE (files.writeUserPresetFile (list, "MY PRESET", changed));

    EXPECT_EQ (list, before);
    // scanUserPresets returns whether the list changed. false shows the write already rescanned
    // the list to match the folder.
    EXPECT_FALSE (files.scanUserPresets (list));
    EXPECT_EQ (entries(), juce::StringArray ("My Preset.vlpreset"));
    // Reading by name ignores letter case too and sees the overwritten values.
    EXPECT_EQ (files.readUserPresetFile ("my preset"), changed);
}

// Each failing save returns a Result whose message names the cause and leaves the list as it was,
// except the last case, which still rescans.
TEST_F (UserPresetFolder, SavesThatCannotHappenChangeNothingAndSayWhy)
{
    list.add ("untouched");

    // An empty name after sanitising.
    EXPECT_EQ (files.writeUserPresetFile (list, ". . .", someValues).getErrorMessage(), "the name is empty");
    // An empty sanitised name fails before any folder is created.
    EXPECT_FALSE (folder.exists());

    // A folder that cannot be created: a file stands where it should be, or where a parent should be.
    for (const auto& blocked : { folder, folder.getParentDirectory() })
    {
        // The first pass puts a file where the folder goes and the second where its parent goes,
        // so creating the folders fails at two different depths.
        blocked.getParentDirectory().createDirectory();
        blocked.replaceWithText ("not a folder");
        EXPECT_EQ (files.writeUserPresetFile (list, "Fine", someValues).getErrorMessage(), "a file stands where a folder should be");
        EXPECT_EQ (list, juce::StringArray ("untouched"));
        // Removing the blocker lets the next pass start with no folder again.
        blocked.deleteFile();
    }

    // A target that cannot be replaced: a folder with contents holds the preset's file name.
    // The list is rescanned all the same.
    fileNamed ("Taken.vlpreset").createDirectory();
    // A file inside makes Taken.vlpreset a non-empty directory, which a save cannot replace.
    place ("Taken.vlpreset/inside.txt");
    EXPECT_EQ (files.writeUserPresetFile (list, "Taken", someValues).getErrorMessage(), "a folder has the preset's file name");
    EXPECT_TRUE (fileNamed ("Taken.vlpreset/inside.txt").existsAsFile());
    // The rescan finds only a directory, which is no preset, so the list ends empty.
    EXPECT_TRUE (list.isEmpty());
    EXPECT_EQ (entries(), juce::StringArray ("Taken.vlpreset")) << "no temporary file is left";
}

// An empty folder must not fall back to a relative path. The working directory is switched to an
// empty temp folder so a stray write would land there, and a root-level path is checked as well.
TEST_F (UserPresetFolder, WithoutAFolderNothingIsWrittenAnywhere)
{
    TempFolder current;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    current.folder.setAsCurrentWorkingDirectory();

    const UserPresetFiles nowhere { juce::File() };
    list.add ("old");

    // With no folder, write and delete fail with their own messages and keep the list, and reading
    // gives no values.
    EXPECT_EQ (nowhere.writeUserPresetFile (list, "Lost", someValues).getErrorMessage(), "there is no documents folder");
    EXPECT_TRUE (nowhere.readUserPresetFile ("Lost").empty());
    EXPECT_EQ (nowhere.deleteUserPresetFile (list, "Lost").getErrorMessage(), "the file is no longer there");
    EXPECT_EQ (list, juce::StringArray ("old"));
    // Scanning with no folder empties the list and reports a change.
    EXPECT_TRUE (nowhere.scanUserPresets (list));
    EXPECT_TRUE (list.isEmpty());

    EXPECT_EQ (current.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (juce::File ("/Tarnwick").exists());
    // No ASSERT comes before this line, so the working directory is restored for later tests on
    // every path through the test.
    previous.setAsCurrentWorkingDirectory();
}

// Root and PARAM tags match in any letter case, but attribute names do not, so ID is skipped. A
// non-numeric value reads as 0, a value out of float range drops the pair, and only direct PARAM
// children count, in file order.
TEST_F (UserPresetFolder, ReadsOnlyUsablePairsInFileOrder)
{
    struct Case
    {
        const char* what;
        juce::String text;
        PresetValues expected;
    };

    // For the long exponents: 1e7000000470 is still too large and is dropped, while its negative
    // twin underflows to 0. An exponent that wrapped inside an int would give other results.
    const Case cases[] {
        { "root tag in another case", "<vellarispreset><PARAM id=\"drive\" value=\"0.5\"/></vellarispreset>", { { "drive", 0.5f } } },
        { "children in another case", "<VellarisPreset><param id=\"drive\" value=\"0.5\"/></VellarisPreset>", { { "drive", 0.5f } } },
        { "a root that is not a preset", "<PARAM id=\"drive\" value=\"0.5\"/>", {} },
        { "not XML", "drive = 0.5", {} },
        { "empty file", "", {} },
        { "pairs without id or value are skipped",
          "<VellarisPreset><PARAM id=\"a\"/><PARAM value=\"1\"/><PARAM ID=\"b\" value=\"2\"/><PARAM id=\"c\" value=\"3\"/></VellarisPreset>",
          { { "c", 3.0f } } },
        { "a value that is no number reads as 0", "<VellarisPreset><PARAM id=\"a\" value=\"loud\"/></VellarisPreset>", { { "a", 0.0f } } },
        { "a value beyond a float is no setting",
          "<VellarisPreset><PARAM id=\"a\" value=\"1e999\"/><PARAM id=\"b\" value=\"-1e60\"/><PARAM id=\"c\" value=\"2\"/></VellarisPreset>",
          { { "c", 2.0f } } },
        { "an exponent too long for an int is still read as the number it writes",
          "<VellarisPreset><PARAM id=\"a\" value=\"1e7000000470\"/><PARAM id=\"b\" value=\"1e-7000000470\"/></VellarisPreset>",
          { { "b", 0.0f } } },
        { "other elements and attributes are ignored",
          "<VellarisPreset version=\"7\" name=\"x\" id=\"root\" value=\"9\"><NOTE id=\"n\" value=\"1\"/>"
          "<PARAM id=\"z\" value=\"-4.5\"><PARAM id=\"nested\" value=\"1\"/></PARAM><PARAM id=\"a\" value=\"1\"/></VellarisPreset>",
          { { "z", -4.5f }, { "a", 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case overwrites the same Case file.
        place ("Case.vlpreset", c.text);
        EXPECT_EQ (files.readUserPresetFile ("Case"), c.expected);
    }

    // A document cannot pull in another file's text.
    place ("secret.txt", "SECRET");
    // The document type declares an external entity naming secret.txt's absolute path. Whatever
    // the reader returns, no id may contain that file's text.
    place ("Entity.vlpreset", "<?xml version=\"1.0\"?><!DOCTYPE VellarisPreset [<!ENTITY x SYSTEM \""
                                  + fileNamed ("secret.txt").getFullPathName()
                                  + "\">]><VellarisPreset><PARAM id=\"&x;\" value=\"1\"/></VellarisPreset>");
    for (const auto& [id, value] : files.readUserPresetFile ("Entity"))
        EXPECT_FALSE (id.contains ("SECRET"));

    // A missing file, and a directory holding the preset's file name, both read as no values.
    EXPECT_TRUE (files.readUserPresetFile ("Missing").empty());
    fileNamed ("Folder.vlpreset").createDirectory();
    EXPECT_TRUE (files.readUserPresetFile ("Folder").empty());
}

// Listing takes regular files whose extension is .vlpreset in any case and whose stem is not
// empty; the stem becomes the name. Order is natural and ignores case, so "pad 9" comes before
// "Pad 10". The subfolder, its contents, other files, temporaries and the name with the escaped
// character are left out.
TEST_F (UserPresetFolder, ScanListsPresetFilesInNaturalOrderIgnoringCase)
{
    EXPECT_FALSE (files.scanUserPresets (list)) << "no folder, empty list: nothing changed";

    for (auto* name : { "pad 9.vlpreset", "Pad 10.vlpreset", "A.b.vlpreset", "b.vlpreset", "notes.txt", "UPPER.VLPRESET",
                        "vlpreset", ".saving1.tmp", "Evil\xe2\x80\xae" "esrever.vlpreset" })
        place (juce::String::fromUTF8 (name));
    fileNamed ("Sub.vlpreset").createDirectory();
    place ("Sub.vlpreset/Inner.vlpreset");

    EXPECT_TRUE (files.scanUserPresets (list));
    EXPECT_EQ (list, juce::StringArray ({ "A.b", "b", "pad 9", "Pad 10", "UPPER" }));
    // A second scan with nothing changed reports false.
    EXPECT_FALSE (files.scanUserPresets (list));

    // Names equal but for case keep one order whatever the folder's listing order.
    place ("pad 9 .vlpreset");
    place ("PAD 9.vlpreset");
    EXPECT_TRUE (files.scanUserPresets (list));
    // Names equal but for case get a fixed tie-break, upper case first here, and "pad 9 " with its
    // trailing blank follows both.
    EXPECT_EQ (list, juce::StringArray ({ "A.b", "b", "PAD 9", "pad 9", "pad 9 ", "Pad 10", "UPPER" }));

    list = juce::StringArray ({ "A.b", "B", "PAD 9", "pad 9", "pad 9 ", "Pad 10", "UPPER" });
    // Only "B" differs from the folder, by letter case alone, and that must count as a change.
    EXPECT_TRUE (files.scanUserPresets (list)) << "a change of letter case is a change";
}

// Files are created with raw open on byte names, so invalid UTF-8 reaches the disk unchanged. Each
// left-out file is reported in a shown form, with problem bytes and backslashes escaped, together
// with its reason. The valid non-ASCII name is still listed.
TEST_F (UserPresetFolder, NamesTheListLeavesOutAreReportedWithTheirReason)
{
    using Reason = UserPresetFiles::SkippedFile::Reason;
    struct Case
    {
        std::string fileName; // as bytes
        juce::String shown;
        Reason reason;
    };

    const Case cases[] {
        { "Line\nBreak.vlpreset", "Line\\nBreak.vlpreset", Reason::nameWithControlCharacters },
        { "Tab\tand\x1b" "Escape.vlpreset", "Tab\\tand\\x1BEscape.vlpreset", Reason::nameWithControlCharacters },
        { "Evil\xe2\x80\xae" "esrever.vlpreset", "Evil\\u202Eesrever.vlpreset", Reason::nameWithControlCharacters },
        { "Latin\xe9.vlpreset", "Latin\\xE9.vlpreset", Reason::nameNotUtf8 },
        { "Over\xc0\xaflong.vlpreset", "Over\\xC0\\xAFlong.vlpreset", Reason::nameNotUtf8 },
        { "Cut\xe6\x97.vlpreset", "Cut\\xE6\\x97.vlpreset", Reason::nameNotUtf8 },
        { "Back\\slash.vlpreset", "Back\\\\slash.vlpreset", Reason::nameWithBackslash },
        { ".vlpreset", ".vlpreset", Reason::emptyName },
    };

    place (juce::String::fromUTF8 ("Fine \xe6\x97\xa5\xe6\x9c\xac.vlpreset"));
    for (const auto& c : cases)
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + c.fileName;
        // O_EXCL makes two cases that collide fail the ASSERT instead of reusing one file.
        const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (fd, 0) << c.shown;
        ::close (fd);
    }

    std::vector<UserPresetFiles::SkippedFile> skipped;
    files.scanUserPresets (list, &skipped);

    EXPECT_EQ (list, juce::StringArray (juce::String::fromUTF8 ("Fine \xe6\x97\xa5\xe6\x9c\xac")));
    // Compared as maps, so the order of the reports does not matter here.
    std::map<juce::String, Reason> found, expected;
    for (const auto& [fileName, reason] : skipped)
        found[fileName] = reason;
    for (const auto& c : cases)
        expected[c.shown] = c.reason;
    EXPECT_EQ (found, expected);
}

// Delete returns false for a missing name, a directory or a name with a path, and then leaves the
// list as it was. On success it matches the name in any letter case, removes the file and rescans.
TEST_F (UserPresetFolder, RemovesOnlyExistingFilesAndRescansAfterwards)
{
    ASSERT_TRUE (files.writeUserPresetFile (list, "Keep", someValues));
    ASSERT_TRUE (files.writeUserPresetFile (list, "My Preset", someValues));
    fileNamed ("Folder.vlpreset").createDirectory();

    list.add ("marker");
    EXPECT_FALSE (files.deleteUserPresetFile (list, "Missing"));
    EXPECT_FALSE (files.deleteUserPresetFile (list, "Folder"));
    // Through the parent, this path would lead to the real Keep file, so it must be refused rather
    // than followed.
    EXPECT_FALSE (files.deleteUserPresetFile (list, "../Presets/Keep"));
    EXPECT_TRUE (list.contains ("marker")) << "a failed removal does not rescan";
    EXPECT_TRUE (fileNamed ("Folder.vlpreset").isDirectory());

    EXPECT_TRUE (files.deleteUserPresetFile (list, "my PRESET"));
    EXPECT_EQ (list, juce::StringArray ("Keep"));
    EXPECT_FALSE (fileNamed ("My Preset.vlpreset").exists());
    EXPECT_TRUE (fileNamed ("Keep.vlpreset").existsAsFile());
}

// Each name is written as given, and an escape attempt aimed at a sibling temp folder is written
// too. Sanitising strips slashes and leading dots, so ".." empties and fails and every escape
// attempt becomes one name: ten writes leave five entries.
TEST_F (UserPresetFolder, NamesThatLookLikePathsStayInTheFolder)
{
    const TempFolder outside;
    const auto outsideName = outside.folder.getFileName();

    for (auto* name : { "~root", "~", "../x", "..", "a/../../b" })
    {
        SCOPED_TRACE (name);
        files.writeUserPresetFile (list, name, someValues);
        files.writeUserPresetFile (list, juce::String ("../") + outsideName + "/escape", someValues);
    }

    EXPECT_EQ (list.size(), 5) << list.joinIntoString ("|");
    for (const auto& name : list)
        EXPECT_TRUE (fileNamed (name + ".vlpreset").existsAsFile()) << name;

    EXPECT_EQ (outside.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // A count of 1 means the folder's parent holds nothing but the folder.
    EXPECT_EQ (temp.folder.getChildFile ("Documents/Tarnwick/VELLARIS").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

namespace
{
/** A preset file's text with `count` PARAM elements, each inside the one before. */
std::string nestedPreset (int count)
{
    // Opens every PARAM before closing any, so depth grows with count; 30000 gives a depth no real
    // preset has.
    std::string text = "<VellarisPreset>";
    for (int i = 0; i < count; ++i)
        text += "<PARAM id=\"mix\" value=\"0.5\">";
    for (int i = 0; i < count; ++i)
        text += "</PARAM>";
    return text + "</VellarisPreset>";
}

std::string realPreset()
{
    // Follows the written format, adds a comment, and holds 37 pairs, p0 to p36, so a reader that
    // handles real files counts 37.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VellarisPreset version=\"1\" name=\"Real\">\r\n";
    text += "  <!-- tuned by hand -->\r\n";
    for (int i = 0; i < 37; ++i)
        text += "  <PARAM id=\"p" + std::to_string (i) + "\" value=\"" + std::to_string (i) + ".0\"/>\r\n";
    return text + "</VellarisPreset>\r\n";
}
} // namespace

// Both readers get the same bytes and must agree. Any fault makes the whole document unreadable
// with no pairs, even a PARAM that came before the fault. Only a byte-order mark, comments and
// standard references are accepted.
TEST_F (UserPresetFolder, DocumentsNestedOrBuiltBeyondAnyPresetAreUnreadable)
{
    struct Case
    {
        const char* what;
        std::string text;
        size_t expectedPairs;
    };

    // The reference case expects one pair: numeric references inside id and value, and named
    // references, &LT; in upper case among them, are read. The cut-off case keeps its NUL and the
    // bytes after it through the explicit length of 66.
    const Case cases[] {
        { "a real preset with a comment", realPreset(), 37 },
        { "a real preset after a byte-order mark", "\xef\xbb\xbf" + realPreset(), 37 },
        { "bytes that are not UTF-8", "<?x" + std::string (100, '\xd8') + "?><VellarisPreset><PARAM id=\"mix\" value=\"1\"/></VellarisPreset>", 0 },
        { "nested 30,000 levels deep", nestedPreset (30000), 0 },
        { "an entity that expands into itself",
          "<!DOCTYPE VellarisPreset [<!ENTITY e \"&e;&e;\">]><VellarisPreset><PARAM id=\"&e;\" value=\"1\"/></VellarisPreset>", 0 },
        { "a processing instruction followed by text, on which the parser would loop for ever",
          "<VellarisPreset><?note?>text<PARAM id=\"mix\" value=\"1\"/></VellarisPreset>", 0 },
        { "a character reference cut off by the end of the text, past which the parser reads",
          std::string ("<VellarisPreset><PARAM id=\"mix\" value=\"1\"/>&#x1f\0</VellarisPreset>", 66), 0 },
        { "a character reference at the very end", "<VellarisPreset><PARAM id=\"mix\" value=\"1\"/>&#X", 0 },
        { "an unknown entity, whose name the parser reads as XML again", "<t>&<v>&#x;</t>", 0 },
        { "a bare ampersand", "<VellarisPreset><PARAM id=\"mix\" value=\"1\"/>R&B</VellarisPreset>", 0 },
        { "references as a writer makes them",
          "<VellarisPreset><PARAM id=\"&#x6D;ix\" value=\"&#49;\"/>&amp;&LT;&gt;&quot;&apos;</VellarisPreset>", 1 },
        { "a document type in another case",
          "<!doctype VellarisPreset><VellarisPreset><PARAM id=\"mix\" value=\"1\"/></VellarisPreset>", 0 },
    };

    folder.createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // replaceWithData with an explicit size writes embedded NUL bytes too.
        ASSERT_TRUE (fileNamed ("Case.vlpreset").replaceWithData (c.text.data(), c.text.size()));
        EXPECT_EQ (files.readUserPresetFile ("Case").size(), c.expectedPairs);
        // The static reader on the raw bytes must count the same pairs as the read from the file.
        EXPECT_EQ (UserPresetFiles::readPresetText (c.text.data(), c.text.size()).size(), c.expectedPairs);
    }
}

// Scanning lists regular files and links to them. It skips dangling links, links to devices, a
// pipe and a file over maxFileBytes, each with a reason. Reading those by name must return
// nothing, and the pipe must not hold a read waiting.
TEST_F (UserPresetFolder, ListsAndReadsOnlySmallRegularFilesWithoutWaiting)
{
    using Reason = UserPresetFiles::SkippedFile::Reason;
    const auto link = [this] (const char* target, const juce::String& fileName)
    {
        ASSERT_EQ (::symlink (target, fileNamed (fileName).getFullPathName().toRawUTF8()), 0) << fileName;
    };

    const auto elsewhere = temp.folder.getChildFile ("elsewhere.xml");
    ASSERT_TRUE (elsewhere.replaceWithText ("<VellarisPreset><PARAM id=\"mix\" value=\"0.25\"/></VellarisPreset>"));

    place ("Fine.vlpreset", "<VellarisPreset><PARAM id=\"mix\" value=\"0.5\"/></VellarisPreset>");
    link (elsewhere.getFullPathName().toRawUTF8(), "Linked.vlpreset");
    link ("/dev/zero", "Zero.vlpreset");
    link ("/dev/urandom", "Random.vlpreset");
    link ("/nowhere/at/all", "Gone.vlpreset");
    ASSERT_TRUE (testsupport::makePipe (fileNamed ("Pipe.vlpreset")));

    // A valid preset, grown past the size limit by blanks.
    const auto huge = "<VellarisPreset><PARAM id=\"mix\" value=\"1\"/></VellarisPreset>"
                    + std::string ((size_t) UserPresetFiles::maxFileBytes, ' ');
    ASSERT_TRUE (fileNamed ("Huge.vlpreset").replaceWithData (huge.data(), huge.size()));

    std::vector<UserPresetFiles::SkippedFile> skipped;
    EXPECT_TRUE (files.scanUserPresets (list, &skipped));
    EXPECT_EQ (list, juce::StringArray ({ "Fine", "Linked" }));

    // Compared as a vector, so the reports must arrive in this order, by file name.
    const std::vector<UserPresetFiles::SkippedFile> expectedSkips {
        { "Gone.vlpreset", Reason::notARegularFile }, { "Huge.vlpreset", Reason::tooLarge },
        { "Pipe.vlpreset", Reason::notARegularFile }, { "Random.vlpreset", Reason::notARegularFile },
        { "Zero.vlpreset", Reason::notARegularFile },
    };
    EXPECT_EQ (skipped, expectedSkips);

    // Read by name all the same, as a list made before the folder changed would.
    testsupport::PipeWatchdog watchdog (fileNamed ("Pipe.vlpreset"));

    // A read by name does not reuse the scan's result, so each skipped kind must be refused again
    // when read.
    for (auto* name : { "Pipe", "Zero", "Random", "Gone", "Huge" })
        EXPECT_TRUE (files.readUserPresetFile (name).empty()) << name;

    EXPECT_FALSE (watchdog.stop()) << "reading waited on the pipe";
    // Once the watchdog is stopped, the plain file and the linked file read normally.
    EXPECT_EQ (files.readUserPresetFile ("Fine"), (PresetValues { { "mix", 0.5f } }));
    EXPECT_EQ (files.readUserPresetFile ("Linked"), (PresetValues { { "mix", 0.25f } }));
}

namespace
{
// The three calls each file-system case makes against the existing Old preset.
enum class Operation
{
    saveNew,
    replace,
    remove
};

// One parameter row: the label becomes the test name, and failure is the expected error message.
struct FileSystemCase
{
    const char* label;
    testsupport::SmallFileSystem::Kind kind;
    Operation operation;
    juce::String failure; // empty: it works
};

// Empty; it only makes FileSystemCase the parameter type.
class PresetFolderOnAFileSystem : public ::testing::TestWithParam<FileSystemCase>
{
};
} // namespace

// Presets/Old.vlpreset is written before the file system is made read-only or filled, so every
// operation meets an existing preset. The replace case uses "OLD" to reach that file through the
// case-insensitive match.
TEST_P (PresetFolderOnAFileSystem, FailsSayingWhyAndKeepsWhatWasThere)
{
    const auto& c = GetParam();
    const juce::String oldText = "<VellarisPreset><PARAM id=\"mix\" value=\"0.5\"/></VellarisPreset>";
    const testsupport::SmallFileSystem fileSystem (c.kind, [&] (const juce::File& root)
                                                   { root.getChildFile ("Presets").createDirectory();
                                                     root.getChildFile ("Presets/Old.vlpreset").replaceWithText (oldText); });
    // Where no mount could be made, for example without root, the test is skipped and reports why.
    if (fileSystem.whyMissing().isNotEmpty())
        GTEST_SKIP() << fileSystem.whyMissing();

    const auto folder = fileSystem.folder().getChildFile ("Presets");
    const UserPresetFiles files (folder);
    juce::StringArray list { "Old" };

    const auto result = c.operation == Operation::saveNew ? files.writeUserPresetFile (list, "New", someValues)
                      : c.operation == Operation::replace ? files.writeUserPresetFile (list, "OLD", someValues)
                                                          : files.deleteUserPresetFile (list, "Old");

    EXPECT_EQ (result.getErrorMessage(), c.failure);
    // A success needs no more checks. A failure must leave the list, the old file's text and the
    // folder's single entry as they were, so a failed save has to remove anything it created.
    if (c.failure.isEmpty())
        return;

    EXPECT_EQ (list, juce::StringArray ("Old"));
    EXPECT_EQ (folder.getChildFile ("Old.vlpreset").loadFileAsString(), oldText);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "nothing new is left behind";
}

// Removing on a full disk is expected to work, since its failure text is empty, while each
// read-only case and each save on a full disk names its message.
INSTANTIATE_TEST_SUITE_P (
    Faults, PresetFolderOnAFileSystem,
    ::testing::Values (
        FileSystemCase { "readOnlySave", testsupport::SmallFileSystem::Kind::readOnly, Operation::saveNew, "the preset folder is read-only" },
        FileSystemCase { "readOnlyReplace", testsupport::SmallFileSystem::Kind::readOnly, Operation::replace, "the preset folder is read-only" },
        FileSystemCase { "readOnlyRemove", testsupport::SmallFileSystem::Kind::readOnly, Operation::remove, "the preset folder is read-only" },
        FileSystemCase { "fullSave", testsupport::SmallFileSystem::Kind::full, Operation::saveNew, "the disk is full" },
        FileSystemCase { "fullReplace", testsupport::SmallFileSystem::Kind::full, Operation::replace, "the disk is full" },
        FileSystemCase { "fullRemove", testsupport::SmallFileSystem::Kind::full, Operation::remove, "" }),
    [] (const auto& info) { return std::string (info.param.label); });
