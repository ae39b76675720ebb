// The real editor's first frames: WebKitGTK under Xvfb through vellaris-host editor, the window
// taken every 100 ms for 1.5 s from its first content. Each picture must be the settled face:
// no section sliding into its slot, no picture or font still missing. Only the level meters may
// move. The pictures stay in the screenshots folder to look at.
#include "bundle/ToolRun.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
bool xvfbMissing()
{
    return ! juce::File ("/usr/bin/xvfb-run").existsAsFile();
}

bool archiveHoldsAPage()
{
    juce::ZipFile archive (juce::File (VELLARIS_WEBUI_ZIP));
    return archive.getNumEntries() > 0;
}

/** The level meter bars of the main card, in window pixels at width 1000: where pictures may differ. */
bool onAMeter (int x, int y)
{
    const bool meterRows = y >= 73 && y < 409;
    const bool inputs = x >= 27 && x < 54;
    const bool outputs = x >= 946 && x < 973;
    return meterRows && (inputs || outputs);
}

/** Pixels that differ between two pictures of the same size, outside the meters. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! onAMeter (x, y) && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}
} // namespace

TEST (EditorFirstFrames, EveryFrameFromTheFirstContentIsTheSettledFace)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page";

    const juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    // The settled face's picture goes into the frames' folder, which must be there beforehand.
    const auto frames = juce::File (VELLARIS_SCREENSHOT_DIR).getChildFile ("editor-first-frames");
    frames.deleteRecursively();
    ASSERT_TRUE (frames.createDirectory());

    // Without the nebula (WebKit limited to OpenGL ES 2 has no WebGL2): the background holds still.
    const auto settled = frames.getChildFile ("settled.png");
    const auto run = runTool ({ "env", "HOME=" + home.getFile().getFullPathName(), "MESA_GLES_VERSION_OVERRIDE=2.0",
                                "xvfb-run", "-a", "-s", "-screen 0 2560x1600x24", hostTool, "editor", bundleFile.getFullPathName(),
                                "--seconds", "60", "--first-frames", frames.getFullPathName(),
                                "--settle", "500", "--screenshot", settled.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (valueAfter (run.output, "boot"), "page") << run.output;
    ASSERT_EQ (valueAfter (run.output, "first frames"), "16") << run.output;

    const auto face = juce::ImageFileFormat::loadFrom (settled);
    ASSERT_TRUE (face.isValid());
    juce::StringArray differing;
    for (const auto& file : frames.findChildFiles (juce::File::findFiles, false, "first-frame-*.png"))
        if (const auto count = differingPixels (juce::ImageFileFormat::loadFrom (file), face); count > 0)
            differing.add (file.getFileName() + ": " + juce::String (count) + " pixels");
    differing.sort (false);
    EXPECT_TRUE (differing.isEmpty()) << "frames that are not the settled face:\n" << differing.joinIntoString ("\n") << "\n" << run.output;
}
} // namespace vellaris::testing
