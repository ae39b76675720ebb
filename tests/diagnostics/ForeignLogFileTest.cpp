// Whatever else stands at the log file's path (a link, a second name of a user's file, a pipe, a
// folder) is left alone: never written, cut, read for a report or waited on.
#include "DiagnosticsTestSupport.h"
#include "diagnostics/EarlierSessions.h"
#include "diagnostics/LogFileTrim.h"
#include "diagnostics/LogLineFormat.h"
#include "processor/VellarisProcessor.h"
#include "support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace diagtest;

namespace
{
// The note an instance puts in its ring when it leaves the log path alone; each case expects it
// exactly once.
const juce::String leftAloneNote = "log file NOT written: ";

/** A file of the user's that the trim would cut: an old log kept under another name. */
juce::MemoryBlock usersFileText()
{
    // 40000 lines of about 55 bytes, some 2.2 MB, big enough to be cut if the trim ever reached
    // this file.
    juce::MemoryOutputStream text;
    for (int i = 0; i < 40000; ++i)
        text << "2026-01-01 00:00:00.000  s=0badf00d #1  kept line " << i << "\n";
    return text.getMemoryBlock();
}

int countStartingWith (const juce::StringArray& lines, const juce::String& start)
{
    int count = 0;
    for (const auto& line : lines)
        count += line.startsWith (start) ? 1 : 0;
    return count;
}
} // namespace

TEST (ForeignLogFile, IsNeitherWrittenCutReadNorWaitedOn)
{
    using Place = std::function<bool (const juce::File& logFile, const juce::File& usersFile)>;
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toRawUTF8(); };

    // Four kinds of thing at the log path; each returns whether it could be made, and the case
    // stops if not.
    const std::pair<const char*, Place> cases[] {
        { "a link to the user's file", [&] (auto& log, auto& users) { return ::symlink (path (users), path (log)) == 0; } },
        { "a second name of the user's file", [&] (auto& log, auto& users) { return ::link (path (users), path (log)) == 0; } },
        { "a pipe", [] (auto& log, auto&) { return testsupport::makePipe (log); } },
        { "a folder", [] (auto& log, auto&) { return log.createDirectory().wasOk(); } },
    };

    const auto original = usersFileText();

    for (const auto& [what, place] : cases)
    {
        SCOPED_TRACE (what);
        // A fresh folder for each case, so nothing one case leaves behind affects the next.
        TempFolder temp;
        const auto usersFile = temp.folder.getChildFile ("kept.log");
        const auto logFile = temp.folder.getChildFile ("Tarnwick/VELLARIS/diagnostics.log");
        ASSERT_TRUE (usersFile.replaceWithData (original.getData(), original.getSize()));
        ASSERT_TRUE (logFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (place (logFile, usersFile));

        // Covers the instance, the trim and the report below; stop() says whether anything waited
        // on the pipe.
        testsupport::PipeWatchdog watchdog (logFile);
        {
            tw::Diagnostics diagnostics { logFile };
            diagnostics.log ("one");
            diagnostics.log ("two");

            const auto ring = ringTexts (diagnostics);
            // Four ring lines, exactly one of them the note, and "two" among them.
            EXPECT_EQ (ring.size(), 4) << ring.joinIntoString ("\n");
            EXPECT_EQ (countStartingWith (ring, leftAloneNote), 1) << ring.joinIntoString ("\n");
            EXPECT_TRUE (ring.contains ("two"));
        }
        // The trim and the report reader meet the same foreign path after the instance is gone.
        tw::trimLogFile (logFile);
        const auto report = tw::describeEarlierSessions (logFile, tw::sessionId());
        EXPECT_FALSE (watchdog.stop()) << "waited on the pipe";

        // Nothing was read from the path, so the report counts 0 lines.
        EXPECT_TRUE (report.contains ("Last 0 lines of other sessions:")) << report.joinIntoString ("\n");
        juce::MemoryBlock after;
        EXPECT_TRUE (usersFile.loadFileAsData (after));
        // A byte comparison: the user's file, reachable through the link and second-name cases,
        // must be unchanged.
        EXPECT_TRUE (after == original) << "the user's file changed: " << after.getSize() << " bytes";
    }
}

TEST (ForeignLogFile, APipeAtTheLogPathDoesNotStopThePlugInFromOpening)
{
    TempFolder home;
    // HOME points at a temporary folder, so the default log path, where the pipe is made, lies
    // inside it.
    const ScopedHome scopedHome (home.folder.getFullPathName().toRawUTF8());
    const auto logFile = tw::Diagnostics::defaultLogFile();
    ASSERT_TRUE (logFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (testsupport::makePipe (logFile));

    // Opening a pipe blocks until its other end is opened, so the watchdog shows whether
    // constructing the processor did so.
    testsupport::PipeWatchdog watchdog (logFile);
    {
        VellarisProcessor processor;
        EXPECT_EQ (countStartingWith (ringTexts (processor.getDiagnostics()), leftAloneNote), 1);
    }
    EXPECT_FALSE (watchdog.stop()) << "the plug-in's construction waited on the pipe";
}
