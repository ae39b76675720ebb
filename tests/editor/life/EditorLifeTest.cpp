// The plug-in's editor in a raw host (vellaris-raw-host, which gives the plug-in no run loop, so
// the plug-in's JUCE runs its own message thread) on an X display of its own: opened and closed at
// random times, the plug-in released between, thirty times on one instance, and its browser
// failed as a failing system fails it. Nothing crashes, no descriptor stays open, closing a
// browser that failed takes less than a second, and its reason is in the plug-in's log.
#include "FullDisk.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* name;
    juce::StringArray arguments; // the raw host's
    int cycles;
    bool keepsDescriptors;   // the count after the last cycle is the count after the first
    bool closesInASecond;    // every closing; not asked where a closing may meet the process's first
                             // browser start, which loads WebKit's libraries on the message thread
    juce::String logLine;    // the plug-in's log line about the page, when the browser fails
    bool fullDisk = false;   // HOME on a full file system
    bool sanitized = false;  // the AddressSanitizer build's host and bundle
};

juce::StringArray linesStartingWith (const juce::String& text, const juce::String& start)
{
    juce::StringArray found;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (start))
            found.add (line);
    return found;
}

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.name;
}

class EditorLife : public ::testing::TestWithParam<Case>
{
};

TEST_P (EditorLife, ClosesAtOnceWhateverTheBrowserDoes)
{
    const auto& c = GetParam();
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    const juce::File host (c.sanitized ? VELLARIS_SANITIZED_RAW_HOST : VELLARIS_RAW_HOST);
    const juce::File bundle (c.sanitized ? VELLARIS_SANITIZED_VST3_BUNDLE : VELLARIS_VST3_BUNDLE);
    if (! host.existsAsFile())
        GTEST_SKIP() << host.getFullPathName() << " is missing: the AddressSanitizer build needs clang";

    juce::TemporaryFile homeFile;
    const auto home = homeFile.getFile();
    home.createDirectory();
    std::optional<FullDisk> fullDisk;
    if (c.fullDisk)
    {
        fullDisk.emplace (FullDisk::Fill::dataAndFiles);
        if (! fullDisk->isMounted())
            GTEST_SKIP() << "no full file system for HOME: mounting a tmpfs needs root";
    }
    const auto homeFolder = fullDisk ? fullDisk->folder() : home;

    // A hang is ended after five minutes and shows as exit code 137.
    juce::StringArray command { "env", "HOME=" + homeFolder.getFullPathName(), "ASAN_OPTIONS=detect_leaks=0",
                                "xvfb-run", "-a", "-s", "-screen 0 2560x1600x24", "timeout", "-s", "KILL", "300",
                                host.getFullPathName(), bundle.getFullPathName() };
    command.addArray (c.arguments);
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (command));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);

    ASSERT_EQ (process.getExitCode(), 0u) << output;
    EXPECT_EQ (linesStartingWith (output, "cycle ").size(), c.cycles) << output;

    const auto valueOf = [&] (const char* key) { return linesStartingWith (output, key)[0].fromFirstOccurrenceOf (": ", false, false); };
    if (c.closesInASecond)
        EXPECT_LT (valueOf ("longest close ms").getIntValue(), 1000) << output;
    if (c.keepsDescriptors)
        EXPECT_EQ (valueOf ("descriptors after the last cycle"), valueOf ("descriptors after the first cycle")) << output;

    if (c.logLine.isNotEmpty())
    {
        const auto log = homeFolder.getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log").loadFileAsString();
        EXPECT_TRUE (log.contains ("  " + c.logLine + "\n")) << log;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, EditorLife,
    ::testing::Values (
        // Closing while the page loads (a resize just before, as a user dragging the window's edge
        // does, makes the embedded window's late messages likely), then releasing the plug-in.
        Case { "OpenedClosedAndReleasedAtRandom", { "--release-each", "--cycles", "12", "--open-ms", "0,2000", "--resize-before-close", "2", "--seed", "7" }, 12, false, false },
        Case { "ThirtyOpeningsOfOneInstance", { "--cycles", "30", "--open-ms", "300" }, 30, true, false },
        Case { "BrowserKilled", { "--open-ms", "8000", "--signal-browser", "KILL@4000" }, 1, false, true,
               "page NOT shown: the browser ended on signal 9 (Killed)" },
        Case { "BrowserStuckWhileStarting", { "--open-ms", "12000", "--signal-browser", "STOP@0" }, 1, false, true,
               "page NOT shown: the browser did not show its window within 10 s" },
        Case { "HomeOnAFullDisk", { "--cycles", "2", "--open-ms", "4000" }, 2, true, true, {}, true },
        Case { "OpenedClosedAndReleasedAtRandomUnderAddressSanitizer",
               { "--release-each", "--cycles", "6", "--open-ms", "0,2000", "--resize-before-close", "2", "--seed", "11" }, 6, false, false, {}, false, true }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
