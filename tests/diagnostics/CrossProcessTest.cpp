/*
 * Runs the separate helper program as child processes to test the shared log file across
 * processes. In the first test, two helpers each write numbered lines; the test waits for both
 * helpers' ready files, then creates the go file it passed to both, so the writes overlap. Lines
 * are grouped by session id, one per process, and checked for being whole, complete and in order.
 * The second test has one helper trim an oversized file and write past 2 MiB again, then checks
 * what was cut and kept. Helper::finish turns a failed start or a timeout into -1, so a broken
 * helper fails the test instead of hanging it.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/LogFileTrim.h"
#include "diagnostics/LogLineFormat.h"

#include <gtest/gtest.h>

#include <map>

using namespace diagtest;

namespace
{
struct Helper
{
    explicit Helper (const juce::StringArray& arguments)
    {
        // The helper's path comes first, then the arguments of this test.
        juce::StringArray command { VELLARIS_DIAGNOSTICS_HELPER };
        command.addArray (arguments);
        started = process.start (command, juce::ChildProcess::wantStdErr);
    }

    /** The helper's exit code, or -1 when it did not start or finish in time. */
    int finish()
    {
        // Waits at most 60 s.
        if (! started || ! process.waitForProcessToFinish (60000))
            return -1;
        return (int) process.getExitCode();
    }

    juce::ChildProcess process;
    bool started = false;
};

bool waitFor (const juce::File& file)
{
    // Up to 20000 polls about 1 ms apart, roughly 20 s; a sleep that overruns makes the real wait
    // longer.
    for (int waitedMs = 0; waitedMs < 20000; ++waitedMs, juce::Thread::sleep (1))
        if (file.exists())
            return true;
    return false;
}
}

TEST (CrossProcess, TwoProcessesWritingAtOnceLoseAndTearNoLine)
{
    constexpr int linesEach = 2000;
    TempFolder temp;
    const auto logFile = temp.folder.getChildFile ("diagnostics.log");
    const auto go = temp.folder.getChildFile ("go");
    const juce::StringArray labels { "left", "right" };

    std::vector<std::unique_ptr<Helper>> helpers;
    for (const auto& label : labels)
        helpers.push_back (std::make_unique<Helper> (juce::StringArray { "write", logFile.getFullPathName(), label, juce::String (linesEach),
                                                                         temp.folder.getChildFile ("ready-" + label).getFullPathName(), go.getFullPathName() }));

    for (const auto& label : labels)
        ASSERT_TRUE (waitFor (temp.folder.getChildFile ("ready-" + label)));

    ASSERT_TRUE (go.create()); // both processes start writing together

    for (auto& helper : helpers)
        ASSERT_EQ (helper->finish(), 0);

    // Each helper process has its own session id, so the session separates the two writers.
    std::map<std::string, std::vector<std::string>> textsBySession;
    std::string previousSession;
    int sessionSwitches = 0;

    for (const auto& text : readLines (logFile))
    {
        const auto line = parseFileLine (text);
        ASSERT_TRUE (line) << "torn or malformed line: " << text;
        // Each helper's only instance is the first in its process, so every line carries serial 1.
        EXPECT_EQ (line->serial, 1);
        // This test process wrote nothing, so no line may carry its session.
        EXPECT_NE (line->session, tw::sessionId().toStdString());
        textsBySession[line->session].push_back (line->text);
        // Counts changes of session between neighbouring lines, a measure of how much the writers
        // interleaved; it is recorded, not asserted, because scheduling decides it.
        sessionSwitches += line->session != previousSession;
        previousSession = line->session;
    }

    ASSERT_EQ (textsBySession.size(), 2u);

    for (const auto& [session, texts] : textsBySession)
    {
        // The written lines plus an opening and a closing line: 2000 + 2 = 2002.
        ASSERT_EQ (texts.size(), (size_t) linesEach + 2) << "s=" << session;
        // The first written line reads "left 0" or "right 0", so the label is the text before the
        // space.
        const auto label = juce::String (texts[1]).upToFirstOccurrenceOf (" ", false, false);
        EXPECT_TRUE (labels.contains (label));

        // Order inside a session must survive: text i + 1 is "<label> i", e.g. "left 0" at index
        // 1.
        for (int i = 0; i < linesEach; ++i)
            ASSERT_EQ (texts[(size_t) i + 1], (label + " " + juce::String (i)).toStdString());
    }

    RecordProperty ("sessionSwitches", sessionSwitches);
}

TEST (CrossProcess, OversizedFileIsCutOnceByTheFirstInstanceOfAProcess)
{
    TempFolder temp;
    const auto logFile = temp.folder.getChildFile ("diagnostics.log");
    const juce::String original = "an earlier session's line, one hundred characters long, padded out with dots ............... %06d\n";
    // The template's length minus the 4 characters of "%06d" plus 6 digits; 100 is asserted
    // because the kept-line count below divides by it.
    const int lineLength = original.length() - 4 + 6;
    ASSERT_EQ (lineLength, 100);

    std::string content;
    // 20972 lines of 100 bytes give 2,097,200 bytes, just over 2 MiB (2,097,152).
    for (int i = 0; i < 20972; ++i)
        content += original.replace ("%06d", juce::String (i).paddedLeft ('0', 6)).toStdString();
    ASSERT_TRUE (logFile.replaceWithData (content.data(), content.size()));
    ASSERT_GE (logFile.getSize(), 2 * 1048576);

    constexpr juce::int64 fillerBytes = 2 * 1048576;
    ASSERT_EQ (Helper ({ "trim-twice", logFile.getFullPathName(), juce::String (fillerBytes) }).finish(), 0);

    const auto lines = readLines (logFile);
    // Only whole 100-character lines survive the cut, the newest ones.
    constexpr int keptLines = tw::LogFileTrimLimits::keptCharacters / 100;
    ASSERT_GT (lines.size(), keptLines + 1);

    // The kept lines are the file's last ones in order, so kept line i is number 20972 - keptLines
    // + i, ending at 20971.
    for (int i = 0; i < keptLines; ++i)
        ASSERT_EQ (lines[i] + "\n", original.replace ("%06d", juce::String (20972 - keptLines + i).paddedLeft ('0', 6)));

    // Right after them comes the first instance's opening line.
    const auto opened = parseFileLine (lines[keptLines]);
    ASSERT_TRUE (opened) << lines[keptLines];
    EXPECT_TRUE (opened->text.starts_with ("opened ("));
    EXPECT_EQ (opened->serial, 1);

    // The second instance found the file over 2 MB again and left it alone.
    EXPECT_GT (logFile.getSize(), fillerBytes);
    // The third line from the end is the second instance's opening line, serial 2.
    const auto second = parseFileLine (lines[lines.size() - 3]);
    ASSERT_TRUE (second) << lines[lines.size() - 3];
    EXPECT_TRUE (second->text.starts_with ("opened ("));
    EXPECT_EQ (second->serial, 2);
}
