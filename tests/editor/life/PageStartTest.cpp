// A page that cannot start, in the real editor as a host opens it (vellaris-host under Xvfb): the
// window says why in place of the page, soon enough, and says it as the plug-in's own drawing of
// that reason does. The screenshots stay in the screenshots folder to look at.
#include "FullDisk.h"

#include "editor/BrowserDataFolderName.h"
#include "editor/PageStartProblem.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* name;
    bool fullHome;           // HOME on a full disk
    const char* tempFolder;  // the host's TMPDIR, where JUCE writes the helper program; none: as is
    int noticeWithinMs;      // from the host's request
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.name;
}

juce::String valueAfter (const juce::String& output, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (key + ": "))
            return line.fromFirstOccurrenceOf (": ", false, false).trim();
    return {};
}

/** The pixels that differ by more than a shade in any colour. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            different += std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                                 || std::abs (p.getBlue() - q.getBlue()) > 8
                             ? 1
                             : 0;
        }
    return different;
}

class PageStart : public ::testing::TestWithParam<Case>
{
};

TEST_P (PageStart, WindowSaysWhyInPlaceOfThePage)
{
    const auto& c = GetParam();
    if (! juce::File ("/usr/bin/xvfb-run").existsAsFile())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    juce::TemporaryFile homeFile;
    auto home = homeFile.getFile();
    home.createDirectory();
    std::optional<FullDisk> fullDisk;
    if (c.fullHome)
    {
        fullDisk.emplace (FullDisk::Fill::data);
        if (! fullDisk->isMounted())
            GTEST_SKIP() << "no full file system for HOME: mounting a tmpfs needs root";
        home = fullDisk->folder();
    }

    const auto screenshot = juce::File (VELLARIS_SCREENSHOT_DIR).getChildFile ("page-start-" + juce::String (c.name) + ".png");
    screenshot.deleteFile();
    screenshot.getParentDirectory().createDirectory();
    juce::StringArray command { "env", "HOME=" + home.getFullPathName(), "xvfb-run", "-a", "-s", "-screen 0 2560x1600x24", "env" };
    if (c.tempFolder != nullptr)
        command.add ("TMPDIR=" + juce::String (c.tempFolder));
    command.addArray ({ VELLARIS_HOST_TOOL, "editor", VELLARIS_VST3_BUNDLE, "--seconds", juce::String (c.noticeWithinMs / 1000.0),
                        "--screenshot", screenshot.getFullPathName() });
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (command));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);

    // The page did not boot: a failed check, but no crash.
    EXPECT_EQ (process.getExitCode(), 1u) << output;
    ASSERT_EQ (valueAfter (output, "boot"), "notice") << output;
    EXPECT_LT (valueAfter (output, "boot ms").getIntValue(), c.noticeWithinMs) << output;

    // What the plug-in saw, as it saw it.
    tw::PageStartObservation seen;
    seen.windowShown = true;
    seen.helperEnded = c.tempFolder != nullptr;
    seen.dataFolder = tw::FolderSpace::of (
        home.getChildFile (".cache").getChildFile (tw::browserDataFolderName).getChildFile (valueAfter (output, "process id")));
    seen.sharedDataFolder = tw::FolderSpace::of (home.getChildFile (".local/share"));
    seen.helperFolder = tw::FolderSpace::of (c.tempFolder != nullptr ? juce::File (c.tempFolder)
                                                                      : juce::File::getSpecialLocation (juce::File::tempDirectory));
    const auto problem = tw::explainPageStart (seen);

    const auto shown = juce::ImageFileFormat::loadFrom (screenshot);
    ASSERT_TRUE (shown.isValid()) << output;
    juce::Image expected (juce::Image::RGB, shown.getWidth(), shown.getHeight(), true);
    {
        juce::Graphics g (expected);
        tw::drawPageStartNotice (g, expected.getBounds(), problem);
    }
    // The window's resize corner lies over the notice's bottom-right corner.
    EXPECT_LT (countDifferentPixels (shown, expected), 200)
        << "the window does not say: " << problem.reason << " " << problem.folder.getFullPathName() << "\n"
        << screenshot.getFullPathName() << "\n" << output;
}

INSTANTIATE_TEST_SUITE_P (
    Hosts, PageStart,
    ::testing::Values (
        // WebKit cannot keep its data: the page's scripts start but it never shows; the bound says so.
        Case { "HomeOnAFullDisk", true, nullptr, 12000 },
        // JUCE cannot write the helper program: the browser never starts, and the editor knows at once.
        Case { "HelperCannotBeWritten", false, "/nonexistent-vellaris-temp", 5000 }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
