// The editor as a host opens it: in a window on an X display of its own (Xvfb), with the page the
// embedded archive serves, its size rules and the log lines of its life.
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
TEST (EditorInHost, ShowsThePageAndKeepsItsSizeRules)
{
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    juce::TemporaryFile scratch;
    const auto home = scratch.getFile();
    ASSERT_TRUE (home.createDirectory());

    const auto run = runTool ({ "env", "HOME=" + home.getFullPathName(), "xvfb-run", "-a", "-s", "-screen 0 2560x1600x24",
                                hostTool, "editor", bundleFile.getFullPathName(), "--seconds", "30",
                                "--resize", "600", "--resize", "2600", "--resize", "1250" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (valueAfter (run.output, "editor"), "yes");
    EXPECT_EQ (valueAfter (run.output, "editor size"), "1000 x 488");
    // The page's background: the built-in page's, and the real page's too.
    EXPECT_EQ (valueAfter (run.output, "page colour"), "#181617") << run.output;
    // Its text, in the page's light colour: the heading and paragraphs of a page, not a blank view.
    EXPECT_GT (valueAfter (run.output, "page text pixels").getIntValue(), 1000) << run.output;
    EXPECT_EQ (valueAfter (run.output, "resized to 600"), "650 x 317");
    EXPECT_EQ (valueAfter (run.output, "resized to 2600"), "2000 x 976");
    EXPECT_EQ (valueAfter (run.output, "resized to 1250"), "1250 x 610");

    // Every window that opened logged its closing; the last one was open while the page showed.
    const auto log = home.getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log").loadFileAsString();
    juce::StringArray opened, closed;
    for (const auto& line : juce::StringArray::fromLines (log))
    {
        if (line.contains ("  window opened "))
            opened.add (line.fromFirstOccurrenceOf ("  window opened ", false, false));
        if (line.contains ("  window closed (open "))
            closed.add (line);
    }
    ASSERT_FALSE (opened.isEmpty()) << log;
    EXPECT_EQ (opened.size(), closed.size()) << log;
    EXPECT_EQ (opened[opened.size() - 1], "1000 x 488 at scale 1.00") << log;
    EXPECT_TRUE (closed[closed.size() - 1].endsWith (")")) << log;
    home.deleteRecursively();
}
} // namespace vellaris::testing
