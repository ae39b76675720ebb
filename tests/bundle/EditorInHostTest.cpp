// The editor as a host opens it: in a window on an X display of its own (Xvfb), with the page the
// embedded archive serves (the real page when the build packed one, the built-in page otherwise),
// its size rules, the log lines of its life and what its browser leaves behind.
#include "ToolRun.h"

#include "presets/SmallFileSystem.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
bool archiveHoldsAPage()
{
    juce::ZipFile archive (juce::File (VELLARIS_WEBUI_ZIP));
    return archive.getNumEntries() > 0;
}

/** A HOME of its own, with user presets named in several scripts: the page starts from their names. */
class EditorHome
{
public:
    EditorHome()
    {
        folder().createDirectory();
        const auto presets = folder().getChildFile ("Documents/Tarnwick/VELLARIS/Presets");
        presets.createDirectory();
        for (const auto* name : { u8"Hallé Room", u8"Ünïcode", u8"日本語", u8"Star 😀 Hall" })
        {
            const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (name));
            presets.getChildFile (text + ".vlpreset")
                .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VellarisPreset version=\"1\" name=\"" + text
                                  + "\"><PARAM id=\"expanse\" value=\"2.5\"/></VellarisPreset>\n");
        }
    }
    ~EditorHome() { folder().deleteRecursively(); }

    juce::File folder() const { return scratch.getFile(); }

    /** vellaris-host editor under Xvfb with this HOME. Without the nebula unless asked: under Xvfb
        WebKit draws it with Mesa's software GL, which takes more than a core, and limited to
        OpenGL ES 2 WebKit has no WebGL2, so the page runs without it. */
    ToolRun runEditor (const juce::StringArray& arguments, bool withNebula = false) const
    {
        juce::StringArray command { "env", "HOME=" + folder().getFullPathName() };
        if (! withNebula)
            command.add ("MESA_GLES_VERSION_OVERRIDE=2.0");
        command.addArray ({ "xvfb-run", "-a", "-s", "-screen 0 2560x1600x24", hostTool, "editor", bundleFile.getFullPathName() });
        if (! arguments.contains ("--seconds"))
            command.addArray ({ "--seconds", "60" });
        command.addArray (arguments);
        return runTool (command);
    }

    /** The texts of the plug-in's log lines that start so. */
    juce::StringArray logLines (const juce::String& start) const
    {
        juce::StringArray found;
        const auto log = folder().getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log").loadFileAsString();
        for (const auto& line : juce::StringArray::fromLines (log))
        {
            const auto text = line.fromFirstOccurrenceOf ("  ", false, false).fromFirstOccurrenceOf ("  ", false, false);
            if (text.startsWith (start))
                found.add (text);
        }
        return found;
    }

private:
    juce::TemporaryFile scratch;
};

bool xvfbMissing()
{
    return ! juce::File ("/usr/bin/xvfb-run").existsAsFile();
}

/** Whether two pictures of the same size differ within an area. */
bool differWithin (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

juce::StringArray valuesAfter (const juce::String& output, const juce::String& key)
{
    juce::StringArray values;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (key + ": "))
            values.add (line.fromFirstOccurrenceOf (": ", false, false).trim());
    return values;
}
} // namespace

TEST (EditorInHost, ShowsThePageAndKeepsItsSizeRules)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    const EditorHome home;
    ASSERT_TRUE (home.folder().isDirectory());
    const auto run = home.runEditor ({ "--resize", "600", "--resize", "2600", "--resize", "1250", "--resize", "1010" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (valueAfter (run.output, "editor"), "yes");
    EXPECT_EQ (valueAfter (run.output, "editor size"), "1000 x 488");
    if (archiveHoldsAPage())
    {
        // The page tells it has booted, draws more than its background and reports no error.
        EXPECT_EQ (valueAfter (run.output, "boot"), "page") << run.output;
        EXPECT_NE (valueAfter (run.output, "first content ms"), "") << run.output;
        EXPECT_EQ (valueAfter (run.output, "page lines"), "0") << run.output;
    }
    else
    {
        // The built-in page: its background near the corner and its text in the page's light
        // colour, the heading and paragraphs of a page, not a blank view.
        EXPECT_EQ (valueAfter (run.output, "boot"), "built-in") << run.output;
        EXPECT_EQ (valueAfter (run.output, "page colour"), "#181617") << run.output;
        EXPECT_GT (valueAfter (run.output, "page text pixels").getIntValue(), 1000) << run.output;
    }
    EXPECT_EQ (valueAfter (run.output, "resized to 600"), "650 x 317");
    EXPECT_EQ (valueAfter (run.output, "resized to 2600"), "2000 x 976");
    EXPECT_EQ (valueAfter (run.output, "resized to 1250"), "1250 x 610");
    // The host's own sizes snap as the page's grip does.
    EXPECT_EQ (valueAfter (run.output, "resized to 1010"), "1000 x 488");

    // One opening: one editor, one browser, and nothing of it left running after the closing.
    EXPECT_EQ (valueAfter (run.output, "browser helpers"), "1") << run.output;
    EXPECT_EQ (valueAfter (run.output, "browser processes left"), "0") << run.output;
    const auto opened = home.logLines ("window opened ");
    ASSERT_EQ (opened.size(), 1) << run.output;
    EXPECT_EQ (opened[0], "window opened 1000 x 488 at scale 1.00");
    EXPECT_EQ (home.logLines ("window closed (open ").size(), 1);
}

TEST (EditorInHost, OpeningsLeaveNoBrowserDataBehind)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    const EditorHome home;
    const auto run = home.runEditor ({ "--repeat", "5" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (valuesAfter (run.output, "browser processes left"), juce::StringArray ({ "0", "0", "0", "0", "0" })) << run.output;
    EXPECT_EQ (home.logLines ("window opened ").size(), 5);

    // WebKit names its data folders after the helper program, whose file has a new name at every
    // opening.
    juce::StringArray left;
    for (const auto& entry : home.folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        if (entry.getFileName().contains ("juce_linux_subprocess"))
            left.add (entry.getRelativePathFrom (home.folder()));
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString ("\n");
}

TEST (EditorInHost, PageDragsAndClicksMoveParametersInOneGesture)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page: the built-in page has no controls";

    // Pictures of the face at the three widths are kept with the page's.
    const juce::File shots (VELLARIS_SCREENSHOT_DIR);
    shots.createDirectory();
    const auto shot = [&] (const char* name) { return shots.getChildFile (name).getFullPathName(); };

    const EditorHome home;
    // INPUT's knob at scale 1 dragged 50 pixels up; then at width 1500 a click in the middle of
    // MIX's track, whose design place is 414 to 586 wide, centred on 429.5. On a busy machine
    // the page may still be painting its first frames when it first shows, and its cards'
    // gradients at the new size after the resize: each step waits until the window is still.
    const auto run = home.runEditor ({ "--param", "input_gain", "--param", "mix", "--settle", "300",
                                       "--screenshot", shot ("editor-face-1000.png"),
                                       "--drag", "121,248.9,121,198.9", "--settle", "200",
                                       "--resize", "1500", "--settle", "300", "--screenshot", shot ("editor-face-1500.png"),
                                       "--click", "500,429.5", "--settle", "200",
                                       "--resize", "650", "--settle", "300", "--screenshot", shot ("editor-face-650.png") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (valueAfter (run.output, "boot"), "page") << run.output;

    EXPECT_NEAR (valueAfter (run.output, "param input_gain start").getDoubleValue(), 0.5, 0.005) << run.output;
    EXPECT_NEAR (valueAfter (run.output, "param input_gain").getDoubleValue(), 0.75, 0.005) << run.output;
    EXPECT_EQ (valueAfter (run.output, "gesture begins input_gain"), "1") << run.output;
    EXPECT_EQ (valueAfter (run.output, "gesture ends input_gain"), "1") << run.output;

    EXPECT_EQ (valueAfter (run.output, "resized to 1500"), "1500 x 732");
    EXPECT_NEAR (valueAfter (run.output, "param mix").getDoubleValue(), 0.5, 0.01) << run.output;
    EXPECT_EQ (valueAfter (run.output, "gesture begins mix"), valueAfter (run.output, "gesture ends mix")) << run.output;

    EXPECT_EQ (valueAfter (run.output, "page lines"), "0") << run.output;
    EXPECT_EQ (valueAfter (run.output, "browser processes left"), "0") << run.output;
}

TEST (EditorInHost, PageSavesLoadsAndRemovesAUserPresetNamedFromTheKeyboard)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page: the built-in page has no presets";

    // The list opens under the preset field (its centre 496.5, 49): categories from x 306.5, the
    // presets from x 471.5, rows of 22 from y 70.5. User is the fourth category; the User
    // category starts with ADD PRESET, then the names in order, "A Test Room" first.
    const juce::StringArray openUser { "--settle", "300", "--click", "496.5,49", "--settle", "200", "--click", "350,147.5", "--settle", "200" };
    const EditorHome home;
    const auto file = home.folder().getChildFile ("Documents/Tarnwick/VELLARIS/Presets/A Test Room.vlpreset");

    // About (the logo at 846, 49) closes on Escape inside the plug-in's window; were it still open,
    // the next click would only close it. Then ADD PRESET, a name typed into the page's field, Enter.
    juce::StringArray save { "--settle", "300", "--click", "846,49", "--settle", "200", "--key", "Escape", "--settle", "200" };
    save.addArray (openUser);
    save.addArray ({ "--click", "530,81.5", "--settle", "200", "--keys", "A Test Room", "--key", "Return", "--settle", "300" });
    const auto saved = home.runEditor (save);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    EXPECT_TRUE (file.existsAsFile()) << saved.output;
    EXPECT_EQ (home.logLines ("user preset saved: "), juce::StringArray ("user preset saved: \"A Test Room\"")) << saved.output;

    // In a new editor: the list shows it and loads it; opened again on User, its remove button
    // asks, and REMOVE removes it.
    auto loadAndRemove = openUser;
    loadAndRemove.addArray ({ "--click", "540,103.5", "--settle", "200", "--click", "496.5,49", "--settle", "200",
                              "--click", "665.5,103.5", "--settle", "200", "--click", "500,103.5", "--settle", "300" });
    const auto removed = home.runEditor (loadAndRemove);
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (home.logLines ("user preset loaded: "), juce::StringArray ("user preset loaded: \"A Test Room\"")) << removed.output;
    EXPECT_EQ (home.logLines ("user preset removed: "), juce::StringArray ("user preset removed: \"A Test Room\"")) << removed.output;
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (valueAfter (removed.output, "page lines"), "0") << removed.output;
}

TEST (EditorInHost, PageSaysWhyAUserPresetWasNotSavedAndShowsCjkNames)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page: the built-in page has no presets";

    // The preset folder, with the home's presets in it, on a read-only file system.
    const EditorHome home;
    const auto presets = home.folder().getChildFile ("Documents/Tarnwick/VELLARIS/Presets");
    const testsupport::SmallFileSystem readOnly (testsupport::SmallFileSystem::Kind::readOnly, [&] (const juce::File& root)
                                                 { presets.copyDirectoryTo (root); });
    if (readOnly.whyMissing().isNotEmpty())
        GTEST_SKIP() << readOnly.whyMissing();
    ASSERT_TRUE (presets.deleteRecursively());
    ASSERT_TRUE (readOnly.folder().createSymbolicLink (presets, false));

    const juce::File shots (VELLARIS_SCREENSHOT_DIR);
    shots.createDirectory();
    const auto shot = [&] (const char* name) { return shots.getChildFile (name).getFullPathName(); };

    // The list opened on User (as in the test above), its names in four scripts; then ADD
    // PRESET, a name typed, Enter.
    const auto run = home.runEditor ({ "--settle", "300", "--click", "496.5,49", "--settle", "200", "--click", "350,147.5",
                                       "--settle", "300", "--screenshot", shot ("editor-preset-list-cjk.png"),
                                       "--click", "530,81.5", "--settle", "200", "--keys", "A Test Room", "--key", "Return",
                                       "--settle", "300", "--screenshot", shot ("editor-preset-not-saved.png") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (home.logLines ("user preset NOT saved: "),
               juce::StringArray ("user preset NOT saved: \"A Test Room\" (the preset folder is read-only)")) << run.output;

    // The reason shows in the failure colour (#BD5578, red well above green, blue above green)
    // under the prompt's input, in the right column, where the list showed none.
    const auto reasonPixels = [&] (const char* name)
    {
        const auto picture = juce::ImageFileFormat::loadFrom (juce::File (shot (name)));
        const auto scale = picture.getWidth() / 1000.0f;
        int count = 0;
        for (int y = (int) (95 * scale); y < (int) (145 * scale); ++y)
            for (int x = (int) (475 * scale); x < (int) (685 * scale); ++x)
                if (const auto c = picture.getPixelAt (x, y); c.getRed() > 90 && c.getRed() > 1.6f * c.getGreen() && c.getBlue() > 1.1f * c.getGreen())
                    ++count;
        return count;
    };
    EXPECT_EQ (reasonPixels ("editor-preset-list-cjk.png"), 0);
    EXPECT_GT (reasonPixels ("editor-preset-not-saved.png"), 50) << "no reason under the prompt";
    EXPECT_EQ (valueAfter (run.output, "page lines"), "0") << run.output;
}

TEST (EditorInHost, MetersMoveWhileAudioPlaysAndTheSurroundPanelOpensInA714Layout)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page";

    // Pictures to look at are kept with the page's; the two of the meters are compared.
    const juce::File shots (VELLARIS_SCREENSHOT_DIR);
    shots.createDirectory();
    const auto shot = [&] (const char* name) { return shots.getChildFile (name).getFullPathName(); };

    const EditorHome home;
    const auto run = home.runEditor ({ "--layout", "L R C Lfe Lss Rss Lrs Rrs Tfl Tfr Trl Trr", "--play", "--wait-ms", "1500",
                                       "--screenshot", shot ("editor-meters-playing.png"), "--wait-ms", "250",
                                       "--screenshot", shot ("editor-meters-playing-later.png"),
                                       "--click", "800,428.5", "--wait-ms", "2500",
                                       "--screenshot", shot ("editor-7.1.4-surround.png"),
                                       "--click", "905,428.5", "--wait-ms", "2500",
                                       "--screenshot", shot ("editor-7.1.4-advanced.png") },
                                     true);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (valueAfter (run.output, "boot"), "page") << run.output;
    EXPECT_EQ (valueAfter (run.output, "output layout"), "L R C Lfe Lss Rss Tfl Tfr Trl Trr Lrs Rrs");

    const auto playing = juce::ImageFileFormat::loadFrom (juce::File (shot ("editor-meters-playing.png")));
    const auto later = juce::ImageFileFormat::loadFrom (juce::File (shot ("editor-meters-playing-later.png")));
    ASSERT_TRUE (playing.isValid() && later.isValid());
    EXPECT_TRUE (differWithin (playing, later, { 27, 73, 26, 336 })) << "the input meters stood still";

    // The POSITION button opened the surround panel: the window took the taller design height.
    const auto panel = juce::ImageFileFormat::loadFrom (juce::File (shot ("editor-7.1.4-surround.png")));
    EXPECT_EQ (panel.getHeight(), 800);

    EXPECT_EQ (valueAfter (run.output, "page lines"), "0") << run.output;
    EXPECT_EQ (valueAfter (run.output, "browser processes left"), "0") << run.output;
}

TEST (EditorInHost, ValuesTypedAtAHumansPaceAllCommit)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page: the built-in page has no controls";

    // A double-click on a knob's value opens its field, a click on MIX's value opens its own. The
    // page lets the keyboard go a moment after the first click; with the host busy between the
    // clicks its word reaches the plug-in after the second, when the field has asked for the keys.
    // Each round types once the field shows. Knobs in the default order: CHARACTER, SHIMMER,
    // REVERB. -12 dB and -6 dB sit at 0.4 and 0.45 of INPUT's and OUTPUT's travel.
    struct Round
    {
        const char* id;
        double x, y;
        int gapMs;
        const char* typed;
        double expected;
    };
    const Round rounds[] {
        { "drive", 219, 170.9, 150, "37", 0.37 },       { "mix", 610, 428.5, 250, "64", 0.64 },
        { "derez", 341, 170.9, 200, "42", 0.42 },       { "mod_depth", 660, 170.9, 175, "63", 0.63 },
        { "shimmer", 499.8, 195.5, 225, "28", 0.28 },   { "ascend", 439, 330.9, 160, "55", 0.55 },
        { "descend", 562, 330.9, 240, "71", 0.71 },     { "nubria", 280.4, 305.4, 190, "51", 0.5 / 0.99 },
        { "input_gain", 121, 248.9, 210, "-12", 0.4 },  { "output_gain", 880, 249, 170, "-6", 0.45 },
    };

    juce::StringArray arguments { "--settle", "300", "--key-pace", "30,80" };
    for (const auto& round : rounds)
    {
        const auto value = juce::String (round.x - 20) + "," + juce::String (round.y - 8) + ",40,16";
        const auto at = juce::String (round.x) + "," + juce::String (round.y) + "," + juce::String (round.gapMs);
        arguments.addArray ({ "--param", round.id, "--watch", value, "--busy-double-click", at, "--keys", round.typed, "--key", "Return",
                              "--settle", "200" });
    }

    const EditorHome home;
    const auto run = home.runEditor (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (valueAfter (run.output, "boot"), "page") << run.output;
    for (const auto& round : rounds)
    {
        EXPECT_NEAR (valueAfter (run.output, juce::String ("param ") + round.id).getDoubleValue(), round.expected, 0.002)
            << round.id << " typed " << round.typed << "\n" << run.output;
        EXPECT_EQ (valueAfter (run.output, juce::String ("gesture begins ") + round.id), "1") << round.id;
    }
    EXPECT_EQ (valueAfter (run.output, "page lines"), "0") << run.output;
}

TEST (EditorInHost, EscapeClosesTheOpenPanelAfterTheKeyboardWentBackToTheHost)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page: the built-in page has no panels";

    const juce::File shots (VELLARIS_SCREENSHOT_DIR);
    shots.createDirectory();
    const auto shot = [&] (const char* name) { return shots.getChildFile (name).getFullPathName(); };

    // ADVANCED, then POSITION, each opened, then a click on the tooltip line, after which the page
    // hands the keyboard back (a double-click's time after its word), then Escape in the window.
    struct Panel
    {
        const char* button;
        const char* picture;
    };
    const Panel panels[] { { "905,428.5", "editor-escape-advanced.png" }, { "800,428.5", "editor-escape-position.png" } };

    juce::StringArray arguments { "--settle", "300" };
    for (const auto& panel : panels)
        arguments.addArray ({ "--click", panel.button, "--settle", "300", "--click", "300,473", "--wait-ms", "1000", "--key", "Escape",
                              "--settle", "300", "--screenshot", shot (panel.picture) });

    const EditorHome home;
    const auto run = home.runEditor (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (valueAfter (run.output, "boot"), "page") << run.output;
    for (const auto& panel : panels)
    {
        const auto picture = juce::ImageFileFormat::loadFrom (juce::File (shot (panel.picture)));
        ASSERT_TRUE (picture.isValid()) << panel.picture;
        EXPECT_EQ (picture.getHeight(), 488) << panel.picture << ": the panel stayed open\n" << run.output;
    }
    EXPECT_EQ (valueAfter (run.output, "page lines"), "0") << run.output;
}

TEST (EditorInHost, APresetSavedByTheLastKeyBeforeClosingIsWritten)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";
    if (! archiveHoldsAPage())
        GTEST_SKIP() << "the plug-in was built without its page: the built-in page has no presets";

    // The preset list, its User category, ADD PRESET and a name (as the save test above), then
    // Enter, and the window closes a second later with nothing handled meanwhile: the page's save
    // waits unread in its pipe. (A key the browser has not read yet when the window closes is
    // lost to the page as to any closed window; a loaded machine takes a good part of a second
    // to bring a key to the page.)
    const EditorHome home;
    const auto run = home.runEditor ({ "--settle", "300", "--click", "496.5,49", "--settle", "200", "--click", "350,147.5",
                                       "--settle", "200", "--click", "530,81.5", "--settle", "200", "--keys", "Closing Room",
                                       "--settle", "200", "--key", "Return", "--close", "1000" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_EQ (valueAfter (run.output, "boot"), "page") << run.output;
    EXPECT_TRUE (home.folder().getChildFile ("Documents/Tarnwick/VELLARIS/Presets/Closing Room.vlpreset").existsAsFile()) << run.output;
    EXPECT_EQ (home.logLines ("user preset saved: "), juce::StringArray ("user preset saved: \"Closing Room\""))
        << home.folder().getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log").loadFileAsString();
}
TEST (EditorInHost, AScreenshotThatCannotBeWrittenKeepsTheOldFile)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    // The old picture on a file system with no room left: the new one cannot be written whole.
    const testsupport::SmallFileSystem full (testsupport::SmallFileSystem::Kind::full, [] (const juce::File& root)
                                             { root.getChildFile ("face.png").replaceWithText ("the old picture"); });
    if (full.whyMissing().isNotEmpty())
        GTEST_SKIP() << full.whyMissing();

    const EditorHome home;
    const auto kept = full.folder().getChildFile ("face.png");
    const auto written = home.folder().getChildFile ("face.png");
    const auto frames = home.folder().getChildFile ("frames");
    const auto run = home.runEditor ({ "--first-frames", frames.getFullPathName(), "--settle", "300", "--screenshot", kept.getFullPathName(),
                                       "--screenshot", written.getFullPathName() });

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (valueAfter (run.output, "action failed"), "cannot write \"" + kept.getFullPathName() + "\": No space left on device") << run.output;
    EXPECT_EQ (kept.loadFileAsString(), "the old picture");
    EXPECT_EQ (full.folder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2) << "a partial file was left";
    EXPECT_EQ (valueAfter (run.output, "screenshot"), written.getFullPathName()) << run.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (written).isValid());

    // The frames' folder is made in one that exists.
    if (archiveHoldsAPage())
    {
        EXPECT_EQ (valueAfter (run.output, "first frames"), "16") << run.output;
        EXPECT_EQ (frames.findChildFiles (juce::File::findFiles, false, "first-frame-*.png").size(), 16);
    }
}

TEST (EditorInHost, ABootThatFailsNamesWhatItDidNotDo)
{
    if (xvfbMissing())
        GTEST_SKIP() << "xvfb-run is missing: run scripts/setup.sh";

    // No page boots within a millisecond.
    const EditorHome home;
    const auto shot = home.folder().getChildFile ("never.png");
    const auto run = home.runEditor ({ "--seconds", "0.001", "--first-frames", home.folder().getFullPathName(), "--click", "500,429.5",
                                       "--screenshot", shot.getFullPathName() });

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (valueAfter (run.output, "boot"), "none") << run.output;
    const juce::StringArray skipped { "--click 500,429.5", "--screenshot " + shot.getFullPathName() };
    EXPECT_EQ (valuesAfter (run.output, "action skipped"), skipped) << run.output;
    EXPECT_EQ (valueAfter (run.output, "first frames failed"), "the window showed no content") << run.output;
    EXPECT_FALSE (shot.exists());
    EXPECT_EQ (valueAfter (run.output, "browser processes left"), "0") << run.output;
}
} // namespace vellaris::testing
