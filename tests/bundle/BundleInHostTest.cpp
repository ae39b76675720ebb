// The built bundle as a VST3 host sees it.
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
TEST (BundleInHost, ListsTheIdentityParametersAndBuses)
{
    const auto run = runTool ({ hostTool, "info", bundleFile.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (valueAfter (run.output, "name"), "VELLARIS v1.5");
    EXPECT_EQ (valueAfter (run.output, "manufacturer"), "Tarnwick");
    EXPECT_EQ (valueAfter (run.output, "version"), "1.5.0");
    EXPECT_EQ (valueAfter (run.output, "format"), "VST3");

    // Runs the host's info command on the built bundle and must exit 0 before any value it printed
    // is read; each check takes the value the host prints after a key.
    const auto category = juce::StringArray::fromTokens (valueAfter (run.output, "category"), "|", {});
    EXPECT_TRUE (category.contains ("Fx")) << category.joinIntoString ("|");
    EXPECT_TRUE (category.contains ("Reverb")) << category.joinIntoString ("|");

    // The 302 parameters and the bypass JUCE's wrapper adds.
    EXPECT_EQ (valueAfter (run.output, "parameters"), "303");

    // The host sees the latency the processor reports when rendering offline at the same rate.
    juce::TemporaryFile wav (".wav");
    // The shortest render that reports a latency: 0.01 s of silence with no tail at 48000 Hz. Its
    // text between "latency " and the next comma is compared, as text, with the host's value.
    const auto render = runTool ({ renderTool, "--signal", "silence", "--seconds", "0.01", "--tail", "0", "--rate", "48000",
                                   "--output", wav.getFile().getFullPathName() });
    const auto renderLatency = render.output.fromFirstOccurrenceOf ("latency ", false, false).upToFirstOccurrenceOf (",", false, false);
    EXPECT_EQ (valueAfter (run.output, "latency"), renderLatency) << run.output << render.output;

    // With no layout asked for, the host gets one stereo input bus and one stereo output bus.
    EXPECT_TRUE (valueAfter (run.output, "input bus 0").startsWith ("Input,")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "input bus 0").contains ("(2 channels)")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "output bus 0").startsWith ("Output,")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "output bus 0").contains ("(2 channels)")) << run.output;
}

TEST (BundleInHost, ProcessesFiniteAudioAndRestoresItsState)
{
    // 512 is a power of two and 33 is not, so the check covers block sizes both even and uneven.
    for (const auto* block : { "512", "33" })
    {
        const auto run = runTool ({ hostTool, "check", bundleFile.getFullPathName(), "--block", block, "--seconds", "1" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (valueAfter (run.output, "processed").endsWith ("non-finite 0")) << run.output;
        EXPECT_TRUE (valueAfter (run.output, "state").contains ("restored")) << run.output;
        // A second, fresh instance given the saved state must take back all 302 parameters, not
        // only report a restore.
        EXPECT_TRUE (run.output.contains ("state: fresh instance: 302 parameters restored")) << run.output;
    }
}

TEST (BundleInHost, ReadsNanAndInfiniteParameterValuesAsFiniteOnes)
{
    // Each of the 302 parameters at NaN, +inf and -inf in turn, against a second instance sent
    // the finite value each stands for.
    const auto run = runTool ({ hostTool, "values", bundleFile.getFullPathName(), "--block", "256" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    // 906 rounds is 302 parameters times the three values NaN, +inf and -inf; any round that
    // differs from its finite twin shows up as a failure count above 0.
    EXPECT_TRUE (valueAfter (run.output, "values").startsWith ("906 rounds")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "values").contains (", 0 failed")) << run.output;
}

TEST (BundleInHost, ReportsABundleThatDoesNotLoad)
{
    // A bundle path next to the real one that does not exist. A failure at run time gives exit
    // code 1, while the argument errors below give 2.
    const auto run = runTool ({ hostTool, "info", bundleFile.getSiblingFile ("missing.vst3").getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("no such bundle")) << run.output;
}

TEST (BundleInHost, RefusesAParameterIndexThePlugInDoesNotHave)
{
    // 303 is the first index past the 0 to 302 the host accepts; 99999 is far past it. Both must
    // be refused with exit code 2 and the same message.
    for (const auto* index : { "303", "99999" })
    {
        const auto run = runTool ({ hostTool, "state", bundleFile.getFullPathName(), "--parameter", index });
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String ("--parameter takes 0 to 302, not ") + index)) << run.output;
    }
}

namespace
{
    // One command-line case: the name it has in the test's name, the arguments, the expected exit
    // code and a piece of text the output must contain.
    struct CommandLineCase
    {
        const char* name;
        juce::StringArray arguments; // after the command's name and the bundle
        int exitCode;
        const char* said;            // on standard output or error
    };

    // Lets GoogleTest print a case by its name in failure messages instead of dumping the struct's
    // bytes.
    void PrintTo (const CommandLineCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    // Counts matches that may overlap, because each search starts one character after the last
    // hit. For example, "aa" occurs twice in "aaa".
    int occurrences (const juce::String& text, const juce::String& part)
    {
        int count = 0;
        for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
            ++count;
        return count;
    }

    /** The host with the command and the bundle first, without a display: an editor that gets as
        far as opening stops at once, so a case that reaches it shows its command line was taken.
        Limited, so that a number read wrong (a block of a billion samples, hours of noise) fails
        rather than takes the machine. */
    ToolRun runHost (const juce::StringArray& arguments)
    {
        // Builds a single command line. exec makes env take the shell's place, env runs the host
        // with DISPLAY removed, and every word is single-quoted so that a path with spaces stays
        // one argument. The command goes before the bundle.
        juce::StringArray command { "exec", "env", "-u", "DISPLAY", hostTool.quoted ('\''), arguments[0].quoted ('\''),
                                    bundleFile.getFullPathName().quoted ('\'') };
        // The remaining arguments follow the bundle in their given order.
        for (int i = 1; i < arguments.size(); ++i)
            command.add (arguments[i].quoted ('\''));
        return runLimited (command.joinIntoString (" "));
    }

    // An empty fixture, so that each CommandLineCase becomes its own parameterised test.
    class HostCommandLine : public ::testing::TestWithParam<CommandLineCase>
    {
    };
} // namespace

// Each case checks its exit code and its message. The output may hold at most one "(see --help)",
// so a refused option never repeats the pointer.
TEST_P (HostCommandLine, NumbersReadWholeWithinTheirRangesAndOptionsOnce)
{
    const auto& c = GetParam();
    const auto run = runHost (c.arguments);
    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE (run.output.contains (c.said)) << run.output;
    EXPECT_LE (occurrences (run.output, "(see --help)"), 1) << run.output;
}

// Each case's name becomes the name of its test.
INSTANTIATE_TEST_SUITE_P (
    BundleInHost, HostCommandLine,
    ::testing::Values (
        // An exponent is the number it writes, or refused: never its first digit.
        CommandLineCase { "blockInExponentForm", { "process", "--block", "1e3", "--seconds", "0.05" }, 0, "in blocks of 1000 at" },
        CommandLineCase { "parameterInExponentForm", { "state", "--parameter", "1e3" }, 2, "--parameter takes 0 to 302, not 1000" },
        CommandLineCase { "blockPastInt", { "process", "--block", "99999999999" }, 2,
                          "--block takes a whole number from 1 to 8192, not \"99999999999\"" },
        CommandLineCase { "blockPastRender", { "info", "--block", "8193" }, 2, "--block takes a whole number from 1 to 8192" },
        CommandLineCase { "blockFraction", { "info", "--block", "1.5" }, 2, "--block takes a whole number from 1 to 8192" },
        CommandLineCase { "rateBelowPlayable", { "info", "--rate", "7999" }, 2, "--rate takes a number from 8000 to 768000, not \"7999\"" },
        CommandLineCase { "rateAbovePlayable", { "info", "--rate", "1e6" }, 2, "--rate takes a number from 8000 to 768000" },
        CommandLineCase { "ratesWithAGap", { "latency", "--rates", "48000,,96000" }, 2, "--rates takes rates from 1 to 10000000 Hz" },
        CommandLineCase { "ratesZero", { "latency", "--rates", "0" }, 2, "--rates takes rates from 1 to 10000000 Hz" },
        CommandLineCase { "secondsZero", { "process", "--seconds", "0" }, 2, "--seconds takes a number from 0.001 to 3600" },
        CommandLineCase { "secondsPastAnHour", { "process", "--seconds", "1e4" }, 2, "--seconds takes a number from 0.001 to 3600" },
        CommandLineCase { "parameterPastInt", { "state", "--parameter", "99999999999" }, 2, "--parameter takes a whole number from 0" },
        CommandLineCase { "parameterNegative", { "state", "--parameter", "-1" }, 2, "--parameter takes a whole number from 0" },
        CommandLineCase { "widthZero", { "editor", "--width", "0" }, 2, "--width takes a whole number from 1 to 10000" },
        CommandLineCase { "repeatPastItsRange", { "editor", "--repeat", "1e9" }, 2, "--repeat takes a whole number from 1 to 1000" },
        CommandLineCase { "resizePastItsRange", { "editor", "--resize", "1e5" }, 2, "--resize takes WIDTH as a whole number from 1 to 10000" },
        CommandLineCase { "waitNotANumber", { "editor", "--wait-ms", "1.2.3" }, 2, "--wait-ms takes N as a number from 0" },
        CommandLineCase { "wheelFraction", { "editor", "--wheel", "1,2,1.5" }, 2, "--wheel takes STEPS as a whole number from -1000 to 1000" },
        CommandLineCase { "closePastInt", { "editor", "--close", "99999999999" }, 2, "--close takes N as a whole number from 0 to 60000" },
        CommandLineCase { "clickShort", { "editor", "--click", "500" }, 2, "--click takes X,Y (2 comma-separated numbers), not \"500\"" },
        // Given twice: refused, except what is meant to repeat.
        CommandLineCase { "blockTwice", { "info", "--block", "64", "--block", "128" }, 2, "--block is given twice; it takes one value" },
        CommandLineCase { "rateTwice", { "info", "--rate=44100", "--rate", "96000" }, 2, "--rate is given twice" },
        CommandLineCase { "layoutTwiceOutsideBuses", { "process", "--layout", "L R", "--layout", "L R C" }, 2, "--layout is given twice" },
        CommandLineCase { "firstFramesTwice", { "editor", "--first-frames", "a", "--first-frames", "b" }, 2, "--first-frames is given twice" },
        CommandLineCase { "repeatedParamsAndActions",
                          { "editor", "--param", "mix", "--param", "drive", "--click", "1e3,5", "--click", "2,3", "--play", "--play" }, 1,
                          "no X display" },
        // One pointer to the help, on what it cannot name otherwise.
        CommandLineCase { "unknownOption", { "info", "--nope", "3" }, 2, "unknown option \"--nope\" (see --help)" },
        CommandLineCase { "stray", { "info", "extra" }, 2, "unexpected argument \"extra\" (see --help)" }),
    [] (const auto& info) { return std::string (info.param.name); });

// Two ways to lack a display: DISPLAY unset, or set to a display that cannot be opened. The output
// must be exactly one line once trailing whitespace is trimmed.
TEST (BundleInHost, EditorWithoutADisplaySaysSoInOneLine)
{
    struct Case
    {
        juce::StringArray environment;
        const char* said;
    };
    const Case cases[] {
        { { "-u", "DISPLAY" }, "vellaris-host: there is no X display (DISPLAY is not set); run it under xvfb-run -a" },
        { { "DISPLAY=:9999" }, "vellaris-host: cannot open the X display \":9999\"; run it under xvfb-run -a" },
    };

    for (const auto& c : cases)
    {
        // env applies the case's change to the environment, then runs the host's editor command on
        // the bundle.
        juce::StringArray command { "env" };
        command.addArray (c.environment);
        command.addArray ({ hostTool, "editor", bundleFile.getFullPathName() });
        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output.trimEnd(), c.said);
    }
}

TEST (BundleInHost, EditorRefusesOutputsItCannotWriteBeforeItOpens)
{
    // Without a display: each refusal comes before the editor would need one.
    const juce::TemporaryFile scratch;
    // The temporary file's path serves as a scratch folder. The guard removes it and everything in
    // it when the test leaves, whether it passes or fails.
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.getChildFile ("shots").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("shots/kept.png").replaceWithText ("old"));
    ASSERT_TRUE (folder.getChildFile ("file").replaceWithText ("old"));
    const juce::ScopeGuard removeScratch { [&] { folder.deleteRecursively(); } };
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String said;
    };
    // A target of the wrong kind (a folder for a screenshot, a file for the frames) is a usage
    // error, exit 2. A parent folder that does not exist is a failure, exit 1.
    const Case cases[] {
        { { "--screenshot", path ("shots") }, 2, "--screenshot must be a new file, a regular file to replace, or a character device or pipe to write into; \""
                                                     + path ("shots") + "\" is a folder" },
        { { "--screenshot", path ("missing/x.png") }, 1, "cannot write \"" + path ("missing/x.png") + "\": its folder \"" + path ("missing") + "\" does not exist" },
        { { "--first-frames", path ("file") }, 2, "--first-frames must be a folder or a new folder in an existing one; \"" + path ("file") + "\" is a file" },
        { { "--first-frames", path ("missing/frames") }, 1, "cannot write the first frames into \"" + path ("missing/frames") + "\": its folder \""
                                                                + path ("missing") + "\" does not exist" },
    };

    // Every case runs without a display, so a case that reached the editor would fail with the
    // display message instead of its own.
    for (const auto& c : cases)
    {
        juce::StringArray arguments { "editor" };
        arguments.addArray (c.arguments);
        const auto run = runHost (arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.output.trimEnd(), "vellaris-host: " + c.said);
    }

    // None of the refusals touched the disk: the old files still hold "old", and the missing
    // folder was not created.
    EXPECT_EQ (folder.getChildFile ("shots/kept.png").loadFileAsString(), "old");
    EXPECT_EQ (folder.getChildFile ("file").loadFileAsString(), "old");
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
}

TEST (BundleManifest, HoldsTheClassIdsOfJucesScheme)
{
    // The manifest must exist and be non-empty before the class IDs are looked for.
    const auto manifest = bundleFile.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty());

    // The manifest is JSON5 (trailing commas), so the class IDs are read as text.
    juce::StringArray classIds;
    // Each pass cuts the text after the next "CID" key, and the next quoted string after it is
    // that key's value. The loop ends when no key is left.
    for (auto rest = manifest; rest.contains ("\"CID\""); )
    {
        rest = rest.fromFirstOccurrenceOf ("\"CID\"", false, false);
        classIds.add (rest.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    }

    // Both class IDs must be present; on failure, every ID found is printed.
    EXPECT_TRUE (classIds.contains ("ABCDEF019182FAEB54726E77566C7235")) << classIds.joinIntoString (" ");
    EXPECT_TRUE (classIds.contains ("ABCDEF011234ABCD54726E77566C7235")) << classIds.joinIntoString (" ");
}
} // namespace vellaris::testing
