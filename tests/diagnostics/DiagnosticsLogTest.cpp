/*
 * Tests one process's Diagnostics against its log file. Each instance writes an opening line, its
 * own log lines and a closing line to the file, and keeps recent lines in a 400-line ring read
 * back through ringTexts. The tests cover per-instance serials under two writing threads, the ring
 * dropping old lines while the file keeps them, carriage returns stripped from the file, the
 * file's mode, and an unusable path or HOME leaving the instance logging to memory only. The
 * fixture's path lies in folders that do not yet exist, so the instance must create them.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/LogLineFormat.h"
#include "diagnostics/ProductDataFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace diagtest;

namespace
{
struct DiagnosticsLog : ::testing::Test
{
    TempFolder temp;
    juce::File logFile = temp.folder.getChildFile ("Tarnwick").getChildFile ("VELLARIS").getChildFile ("diagnostics.log");
};
}

TEST_F (DiagnosticsLog, InstanceOpensAndClosesWithItsLines)
{
    int serial;
    {
        // The inner scope ends the instance before the file is read, so its closing line is
        // already written.
        tw::Diagnostics diagnostics { logFile };
        serial = diagnostics.getInstanceSerial();
        // Right after construction the ring holds only the opening line; ringTexts strips the time
        // stamps.
        EXPECT_EQ (ringTexts (diagnostics), juce::StringArray ("opened (VELLARIS v1.5 1.5.0 Undefined in Unknown)"));
        diagnostics.log ("released");
    }

    const auto lines = readLines (logFile);
    ASSERT_EQ (lines.size(), 3);
    // The instance lived under a second, and durations are whole seconds, hence 00:00:00.
    const juce::StringArray texts { "opened (VELLARIS v1.5 1.5.0 Undefined in Unknown)", "released", "closed (open 00:00:00)" };

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = parseFileLine (lines[i]);
        ASSERT_TRUE (line) << lines[i];
        EXPECT_EQ (line->text, texts[i].toStdString());
        EXPECT_EQ (line->serial, serial);
        EXPECT_EQ (line->session, tw::sessionId().toStdString());
    }
}

TEST_F (DiagnosticsLog, TwoInstancesOnTwoThreadsWriteWholeLinesWithTheirOwnSerials)
{
    constexpr int linesEach = 500;
    int serials[2];
    {
        // Both instances share one file; the serials are consecutive in construction order.
        tw::Diagnostics first { logFile }, second { logFile };
        serials[0] = first.getInstanceSerial();
        serials[1] = second.getInstanceSerial();

        auto writeLines = [] (tw::Diagnostics& d) { for (int i = 0; i < linesEach; ++i) d.log ("line " + juce::String (i)); };
        // Each thread logs through its own instance, so their lines interleave in the file;
        // parsing each line checks that none was torn.
        std::thread a (writeLines, std::ref (first)), b (writeLines, std::ref (second));
        a.join();
        b.join();
    }

    EXPECT_EQ (serials[1], serials[0] + 1);
    std::map<int, std::vector<std::string>> textsBySerial;

    for (const auto& text : readLines (logFile))
    {
        const auto line = parseFileLine (text);
        ASSERT_TRUE (line) << "torn or malformed line: " << text;
        EXPECT_EQ (line->session, tw::sessionId().toStdString());
        textsBySerial[line->serial].push_back (line->text);
    }

    ASSERT_EQ (textsBySerial.size(), 2u);

    for (int serial : serials)
    {
        const auto& texts = textsBySerial[serial];
        // 500 lines plus the opening and closing ones make 502.
        ASSERT_EQ (texts.size(), (size_t) linesEach + 2) << "#" << serial;
        EXPECT_TRUE (texts.front().starts_with ("opened ("));
        EXPECT_TRUE (texts.back().starts_with ("closed (open "));

        for (int i = 0; i < linesEach; ++i)
            EXPECT_EQ (texts[(size_t) i + 1], "line " + std::to_string (i));
    }
}

TEST_F (DiagnosticsLog, RingKeepsTheLast400LinesWhileTheFileKeepsAll)
{
    tw::Diagnostics diagnostics { logFile };

    // With the opening line these are 401 lines, one more than the ring holds, so the opening line
    // is dropped.
    for (int i = 1; i <= 400; ++i)
        diagnostics.log ("line " + juce::String (i));

    auto ring = ringTexts (diagnostics);
    ASSERT_EQ (ring.size(), 400);
    EXPECT_EQ (ring[0], "line 1"); // the opening line was the 401st back

    diagnostics.log ("line 401");
    ring = ringTexts (diagnostics);
    ASSERT_EQ (ring.size(), 400);
    EXPECT_EQ (ring[0], "line 2");
    EXPECT_EQ (ring[399], "line 401");

    // The file keeps all: the opening line plus 401 logged lines; no closing line yet, since the
    // instance is still alive.
    EXPECT_EQ (readLines (logFile).size(), 402);
}

TEST_F (DiagnosticsLog, CarriageReturnsNeverReachTheFile)
{
    {
        tw::Diagnostics diagnostics { logFile };
        diagnostics.log ("two\r\nlines");
        diagnostics.log ("lone\rreturn");
        // The ring keeps the text as given; only the file loses its "\r" characters, both the one
        // in "\r\n" and a lone one.
        EXPECT_EQ (ringTexts (diagnostics)[1], "two\r\nlines");
    }

    const auto content = logFile.loadFileAsString();
    EXPECT_FALSE (content.containsChar ('\r'));
    EXPECT_TRUE (content.contains ("  two\nlines\n"));
    EXPECT_TRUE (content.contains ("  lonereturn\n"));
}

TEST_F (DiagnosticsLog, FileIsCreatedWithItsFoldersAndReadableByItsOwnerOnly)
{
    tw::Diagnostics diagnostics { logFile };
    struct stat info {};
    ASSERT_EQ (::stat (logFile.getFullPathName().toRawUTF8(), &info), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    EXPECT_EQ (info.st_mode & 0777, 0600);
}

TEST_F (DiagnosticsLog, UnwritableFileKeepsTheRingAndThePlugInWorking)
{
    // A plain file where a folder should be (a folder where the file should be: ForeignLogFileTest).
    const auto blocker = temp.folder.getChildFile ("blocker");
    // A regular file where a folder is needed makes creating the log's folders fail.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    {
        tw::Diagnostics diagnostics { blocker.getChildFile ("VELLARIS").getChildFile ("diagnostics.log") };
        diagnostics.log ("still logging");
        // The opening line and "still logging".
        EXPECT_EQ (ringTexts (diagnostics).size(), 2);
    }

    // The blocking file must be left as it was.
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

TEST (ProductDataFolder, FollowsHomeAndIsEmptyWithoutAUsableHome)
{
    TempFolder home;
    const auto homePath = home.folder.getFullPathName().toStdString();
    // An absolute HOME maps to its .config subfolder; an empty or relative HOME gives no folder.
    // The empty string is set, not removed: ScopedHome only unsets HOME for null.
    const std::pair<const char*, juce::File> cases[] {
        { homePath.c_str(), home.folder.getChildFile (".config/Tarnwick/VELLARIS") },
        { "", juce::File() },
        { "relative/home", juce::File() },
    };

    for (const auto& [value, expected] : cases)
    {
        const ScopedHome scopedHome (value);
        EXPECT_EQ (tw::productDataFolder(), expected) << "HOME=" << value;
        EXPECT_EQ (tw::Diagnostics::defaultLogFile(),
                   expected == juce::File() ? juce::File() : expected.getChildFile ("diagnostics.log"));
    }
}

TEST (ProductDataFolder, MissingFolderKeepsLinesInMemoryAndWritesNothingElsewhere)
{
    TempFolder currentFolder;
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    // An empty working folder catches any write made relative to it; only EXPECTs follow, so it is
    // always restored below.
    currentFolder.folder.setAsCurrentWorkingDirectory();
    {
        const ScopedHome noHome ("");
        tw::Diagnostics diagnostics { tw::Diagnostics::defaultLogFile() };
        diagnostics.log ("nowhere to write");
        EXPECT_EQ (ringTexts (diagnostics).size(), 2);
    }
    previousFolder.setAsCurrentWorkingDirectory();

    EXPECT_EQ (currentFolder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // An empty folder path must not turn into paths under the root.
    EXPECT_FALSE (juce::File ("/.config/Tarnwick").exists());
    EXPECT_FALSE (juce::File ("/Tarnwick").exists());
    EXPECT_FALSE (juce::File ("/diagnostics.log").exists());
}
