// A page that has not started: the likely reason chosen from what the editor saw, the folder it
// names, and what the window shows and the log says as the bound passes, the browser reports and
// the page starts late after all.
#include "editor/FolderSpace.h"
#include "editor/PageStartWatch.h"

#include <gtest/gtest.h>

namespace
{
using Cause = tw::PageStartProblem::Cause;

// Paths used only as values the observations carry; nothing is created at them.
const juce::File dataFolder ("/home/u/.cache/com.tarnwick.vellaris.webview2/4242");
const juce::File sharedData ("/home/u/.local/share");
const juce::File tempFolder ("/tmp");
constexpr juce::int64 megabyte = 1024 * 1024;

// 20000 MB free with files left, far above any limit, so only the folder a case changes can be the
// cause.
tw::FolderSpace roomy (const juce::File& folder)
{
    return { folder, 20000 * megabyte, true };
}

// One observation and the cause, folder and log line it must give.
struct ExplainCase
{
    const char* name;
    tw::PageStartObservation seen;
    Cause cause;
    juce::File folder;      // the folder named; none: none
    const char* logLine;
};

// Makes gtest print a failing case by its name rather than its bytes.
void PrintTo (const ExplainCase& c, std::ostream* out)
{
    *out << c.name;
}

// All three folders start roomy and WebKit loaded; the flags and report decide the rest.
tw::PageStartObservation seen (bool windowShown, juce::String report = {}, bool helperEnded = false)
{
    tw::PageStartObservation observation;
    observation.windowShown = windowShown;
    observation.browserReport = report;
    observation.helperEnded = helperEnded;
    observation.dataFolder = roomy (dataFolder);
    observation.sharedDataFolder = roomy (sharedData);
    observation.helperFolder = roomy (tempFolder);
    return observation;
}

// Uses a pointer to member so one helper can shrink whichever folder a case names.
tw::PageStartObservation with (tw::PageStartObservation observation, tw::FolderSpace tw::PageStartObservation::*folder,
                               juce::int64 bytesFree, bool filesLeft = true)
{
    (observation.*folder).bytesFree = bytesFree;
    (observation.*folder).filesLeft = filesLeft;
    return observation;
}

// WebKit not loaded and no window shown.
tw::PageStartObservation withoutWebKit()
{
    auto observation = seen (false);
    observation.webKitLoaded = false;
    return observation;
}

class ExplainPageStart : public ::testing::TestWithParam<ExplainCase>
{
};

// Every cause, whatever its log line, must also give the user a reason and advice.
TEST_P (ExplainPageStart, NamesTheLikelyReasonAndItsFolder)
{
    const auto& c = GetParam();
    const auto problem = tw::explainPageStart (c.seen);

    EXPECT_EQ (problem.cause, c.cause);
    EXPECT_EQ (problem.folder, c.folder);
    EXPECT_EQ (problem.logLine, juce::String (c.logLine));
    EXPECT_TRUE (problem.reason.isNotEmpty() && problem.advice.isNotEmpty());
}

using O = tw::PageStartObservation;

// Free space below 4 MB, or no room for another file, counts as full: 4 MB less one byte is
// noSpace, exactly 4 MB is not; a browser report is added after "; ".
INSTANTIATE_TEST_SUITE_P (
    Observations, ExplainPageStart,
    ::testing::Values (
        ExplainCase { "WebKitMissing", withoutWebKit(), Cause::webKitMissing, {},
                      "WebKitGTK cannot be loaded (libwebkit2gtk-4.1.so, which the package libwebkit2gtk-4.1-dev installs)" },
        ExplainCase { "DataDiskFull", with (seen (true), &O::dataFolder, 0), Cause::noSpace, dataFolder,
                      "no space left on the disk where the browser keeps its data: "
                      "/home/u/.cache/com.tarnwick.vellaris.webview2/4242 (0 bytes free)" },
        ExplainCase { "DataDiskAlmostFull", with (seen (true), &O::dataFolder, 4 * megabyte - 1), Cause::noSpace, dataFolder,
                      "no space left on the disk where the browser keeps its data: "
                      "/home/u/.cache/com.tarnwick.vellaris.webview2/4242 (4.0 MB free)" },
        ExplainCase { "DataDiskWithJustEnough", with (seen (true), &O::dataFolder, 4 * megabyte), Cause::pageSilent, {},
                      "the page did not start within 10 s" },
        ExplainCase { "DataDiskOutOfFiles", with (seen (true), &O::dataFolder, 900 * megabyte, false), Cause::noSpace, dataFolder,
                      "no space left on the disk where the browser keeps its data: "
                      "/home/u/.cache/com.tarnwick.vellaris.webview2/4242 (no room for another file)" },
        // The disk comes first: a browser that ends on a full disk most likely ended of it.
        ExplainCase { "BrowserEndedOnAFullDisk", with (seen (false, "the browser ended with exit code 1"), &O::dataFolder, 0),
                      Cause::noSpace, dataFolder,
                      "no space left on the disk where the browser keeps its data: "
                      "/home/u/.cache/com.tarnwick.vellaris.webview2/4242 (0 bytes free); the browser ended with exit code 1" },
        ExplainCase { "SharedDataDiskFull", with (seen (true), &O::sharedDataFolder, 12), Cause::noSpace, sharedData,
                      "no space left on the disk where WebKit keeps its data: /home/u/.local/share (12 bytes free)" },
        ExplainCase { "HelperFolderFull", with (seen (false, {}, true), &O::helperFolder, 0), Cause::noSpace, tempFolder,
                      "no space left on the disk where the browser's helper program is written: /tmp (0 bytes free)" },
        // A full temporary folder does not matter while the helper runs.
        ExplainCase { "HelperRanWithTempFull", with (seen (false), &O::helperFolder, 0), Cause::noWindow, {},
                      "the browser did not show its window within 10 s" },
        ExplainCase { "HelperDidNotRun", seen (false, {}, true), Cause::helperMissing, tempFolder,
                      "the browser's helper program did not run (it is written to /tmp at every opening)" },
        ExplainCase { "BrowserKilled", seen (true, "the browser ended on signal 9 (Killed)"), Cause::browserEnded, {},
                      "the browser ended on signal 9 (Killed)" },
        ExplainCase { "BrowserEndedWithItsFolderUnwritable",
                      seen (false, "the browser ended with exit code 1; its data folder cannot be written (Permission denied)"),
                      Cause::browserEnded, {}, "the browser ended with exit code 1; its data folder cannot be written (Permission denied)" },
        ExplainCase { "NoWindow", seen (false), Cause::noWindow, {}, "the browser did not show its window within 10 s" },
        ExplainCase { "PageSilent", seen (true), Cause::pageSilent, {}, "the page did not start within 10 s" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A folder not yet made is measured on its nearest existing ancestor; the 64 MB margin allows the
// disk's free space to change between the two readings.
TEST (FolderSpace, AFolderNotMadeIsMeasuredOnTheFolderAboveIt)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto above = tw::FolderSpace::of (temp);
    const auto missing = tw::FolderSpace::of (temp.getChildFile ("no-such-folder/nor-this"));

    EXPECT_EQ (missing.folder, temp.getChildFile ("no-such-folder/nor-this"));
    EXPECT_NEAR ((double) missing.bytesFree, (double) above.bytesFree, 64.0 * megabyte);
    EXPECT_LT (above.bytesFree, std::numeric_limits<juce::int64>::max()) << "measured, not taken as roomy";
}

//==============================================================================
enum class Step
{
    // The three things that can happen to a PageStartWatch.
    boundPassed,
    failed,
    pageStarted
};

// A sequence of steps and what the watch must show and log at the end.
struct WatchCase
{
    const char* name;
    std::vector<std::pair<Step, const char*>> steps; // with the problem's log text
    const char* shown;                               // the problem shown at the end; none: the page
    // Whether the problem shown is final, checked only when a problem is shown.
    bool final;
    std::vector<const char*> logged;
};

void PrintTo (const WatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageStartWatch : public ::testing::TestWithParam<WatchCase>
{
};

// Each step carries a problem with only its log line set; pageStarted passes 12.3 seconds, which
// appears in the late-start log line.
TEST_P (PageStartWatch, ShowsAndLogsEachReasonOnce)
{
    const auto& c = GetParam();
    juce::StringArray logged;
    tw::PageStartWatch watch ([&] (const juce::String& line) { logged.add (line); });

    for (const auto& [step, text] : c.steps)
    {
        tw::PageStartProblem problem;
        problem.logLine = text;
        switch (step)
        {
            case Step::boundPassed: watch.boundPassed (problem); break;
            case Step::failed: watch.failed (problem); break;
            case Step::pageStarted: watch.pageStarted (12.3); break;
        }
    }

    // No problem left means the page is shown.
    if (c.shown == nullptr)
        EXPECT_FALSE (watch.getProblem().has_value()) << watch.getProblem()->logLine;
    else
    {
        ASSERT_TRUE (watch.getProblem().has_value());
        EXPECT_EQ (watch.getProblem()->logLine, juce::String (c.shown));
        EXPECT_EQ (watch.isFinal(), c.final);
    }
    juce::StringArray expected;
    for (const auto* line : c.logged)
        expected.add (line);
    EXPECT_EQ (logged, expected);
}

// A start before the bound means nothing is logged; a report that repeats the shown text is not
// logged again; the first failed report stays over later ones and over a bound passing; and a
// failure is still shown after a start.
INSTANTIATE_TEST_SUITE_P (
    Sequences, PageStartWatch,
    ::testing::Values (
        WatchCase { "PageStartsInTime", { { Step::pageStarted, "" }, { Step::boundPassed, "silent" } }, nullptr, false, {} },
        WatchCase { "BoundPasses", { { Step::boundPassed, "silent" } }, "silent", false, { "page NOT shown: silent" } },
        WatchCase { "PageStartsLateAfterAll",
                    { { Step::boundPassed, "silent" }, { Step::pageStarted, "" } },
                    nullptr, false, { "page NOT shown: silent", "page started after all, 12.3 s after the browser" } },
        // The helper ends a browser that has not shown its window just after the bound has passed,
        // and says so in the same words: one line.
        WatchCase { "HelperSaysTheSame",
                    { { Step::boundPassed, "no window" }, { Step::failed, "no window" }, { Step::pageStarted, "" } },
                    "no window", true, { "page NOT shown: no window" } },
        WatchCase { "HelperSaysMore",
                    { { Step::boundPassed, "no window" }, { Step::failed, "ended" } },
                    "ended", true, { "page NOT shown: no window", "page NOT shown: ended" } },
        WatchCase { "FirstReportStays",
                    { { Step::failed, "killed" }, { Step::failed, "exit 1" }, { Step::boundPassed, "silent" } },
                    "killed", true, { "page NOT shown: killed" } },
        // A browser that ends after the page has started still says why.
        WatchCase { "EndsAfterTheStart", { { Step::pageStarted, "" }, { Step::failed, "killed" } }, "killed", true,
                    { "page NOT shown: killed" } }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
