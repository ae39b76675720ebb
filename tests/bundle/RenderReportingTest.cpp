// What vellaris-render tells its user besides the audio: progress, version, the parameter list,
// the exit statuses, and the diagnostic log it keeps out of the user's folder unless asked.
#include "RenderFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vellaris::testing
{
namespace
{
    // Half a second of noise with no tail, so each run is short and writes output only for the
    // signal itself.
    juce::StringArray shortRender (const juce::File& output)
    {
        return { renderTool, "--signal", "noise", "--seconds", "0.5", "--tail", "0", "--output", output.getFullPathName() };
    }

    /** Runs the command with a terminal as its standard output and error, as a user's shell does. */
    ToolRun runAtTerminal (const juce::StringArray& command)
    {
        juce::StringArray quoted;
        for (const auto& argument : command)
            quoted.add (argument.quoted ('\''));
        // Each argument is wrapped in single quotes and the whole command goes to util-linux
        // script. script gives the tool a pseudo-terminal for standard output and error, throws
        // its typescript away into /dev/null, and with -e hands back the tool's own exit status.
        return runTool ({ "script", "-qec", quoted.joinIntoString (" "), "/dev/null" });
    }
} // namespace

// Covers both ways of running, piped and at a terminal, each with and without --quiet or its short
// form -q.
TEST (RenderReporting, ProgressShowsOnlyAtATerminalAndQuietSilencesEverythingButErrors)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");

    struct Case
    {
        const char* name;
        bool atTerminal;
        juce::StringArray extra;
        bool expectProgress;
        bool expectSummary;
    };

    // Quiet runs expect neither progress nor summary. Only the unquiet terminal run expects
    // progress.
    const Case cases[] {
        { "piped", false, {}, false, true },
        { "terminal", true, {}, true, true },
        { "terminal, quiet", true, { "--quiet" }, false, false },
        { "piped, quiet", false, { "-q" }, false, false },
    };

    for (const auto& c : cases)
    {
        auto command = shortRender (output);
        command.addArray (c.extra);
        const auto run = c.atTerminal ? runAtTerminal (command) : runTool (command);

        EXPECT_EQ (run.exitCode, 0) << c.name << "\n" << run.output;
        // Progress counts as shown only when both fragments appear: a percentage followed by
        // elapsed time, and a realtime figure followed by a time.
        EXPECT_EQ (run.output.contains ("% 0.") && run.output.contains ("realtime, 0:"), c.expectProgress) << c.name << "\n" << run.output;
        // The summary line is recognised by its "non-finite 0" field.
        EXPECT_EQ (run.output.contains ("non-finite 0"), c.expectSummary) << c.name << "\n" << run.output;
        EXPECT_TRUE (output.existsAsFile()) << c.name;
        // Deleted after each case so the next case's existsAsFile check proves that its own run
        // wrote the file.
        output.deleteFile();
    }
}

TEST (RenderReporting, AnswersHelpVersionAndTheParameterListWithoutRendering)
{
    struct Case
    {
        juce::StringArray arguments;
        juce::StringArray expectedLines;  // each a line's start, blanks squeezed
    };

    const Case cases[] {
        { { "--version" }, { "vellaris-render (VELLARIS) 1." } },
        { { "--help", "--nonsense" }, { "Usage: vellaris-render", "--max-tail S", "--list-parameters" } },
        { { "--list-parameters" }, { "ID NAME DEFAULT UNIT RANGE", "predelay Pre-Delay 0 ms 0 to 500",
                                     "reverb_type Reverb Type" } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray command { renderTool };
        command.addArray (c.arguments);
        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 0) << c.arguments.joinIntoString (" ") << "\n" << run.output;

        juce::StringArray squeezed;
        // Collapses runs of spaces and trims each line, so column-aligned tables match by their
        // start. For example "predelay    Pre-Delay   0 ms" becomes "predelay Pre-Delay 0 ms".
        for (auto line : juce::StringArray::fromLines (run.output))
        {
            while (line.contains ("  "))
                line = line.replace ("  ", " ");
            squeezed.add (line.trim());
        }

        for (const auto& expected : c.expectedLines)
        {
            bool found = false;
            for (const auto& line : squeezed)
                found = found || line.startsWith (expected);
            EXPECT_TRUE (found) << expected << " in\n" << run.output;
        }
    }
}

TEST (RenderReporting, WritesTheDiagnosticLogOnlyWhenAsked)
{
    // Each pass gets a fresh temporary folder with an empty home, so a log from the asked pass
    // cannot leak into the other.
    for (const bool asked : { false, true })
    {
        TempFolder temp;
        const auto home = temp.file ("home");
        home.createDirectory();

        juce::StringArray command { "env", "HOME=" + home.getFullPathName() };
        command.addArray (shortRender (temp.file ("out.wav")));
        if (asked)
            command.add ("--log");

        const auto run = runTool (command);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The log is looked for under the faked HOME, not the user's real configuration folder.
        const auto log = home.getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log");
        EXPECT_EQ (log.existsAsFile(), asked);
        // When asked, the log must hold an "opened (" entry. When not asked, home must stay wholly
        // empty, not even holding the folders the log would live in.
        if (asked)
            EXPECT_TRUE (log.loadFileAsString().contains ("opened (")) << log.loadFileAsString();
        else
            EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
// Checks the exact one-line error for input content the tool does not read, both from a file and
// from standard input. It also checks the error for each way an output's folder can be unusable.
TEST (RenderReporting, NamesWhatAFileIsAndWhatIsWrongWithAnOutputFolder)
{
    TempFolder temp;
    const auto ok = temp.file ("ok.wav");
    // A valid WAV input for the output-folder cases, so only the output path can make them fail.
    writeNoise (ok, 48000.0, 0.1);

    // An MP3 frame header (MPEG-1 layer III, 128 kbit/s, 44.1 kHz) and a frame's worth of bytes.
    const auto mp3Frames = std::string ("\xff\xfb\x90\x64", 4) + std::string (413, '\0');
    // A ten-byte tag header followed by ten zero bytes, twenty bytes in all.
    const auto id3Tag = std::string ("ID3\x03\x00\x00\x00\x00\x00\x0a", 10) + std::string (10, '\0');

    // The first page of an Ogg FLAC stream, as flac --ogg starts it.
    const auto flacPacket = std::string ("\x7f" "FLAC\x01\x00\x00\x01" "fLaC", 13) + std::string (38, '\0');
    // One Ogg page whose single segment holds the 51-byte packet (13 header bytes plus 38 zeros),
    // so the segment table's one entry is 51.
    auto oggFlac = std::string ("OggS\x00\x02", 6) + std::string (8, '\0') + le32 (1234) + le32 (0) + le32 (0) + "\x01"
                 + std::string (1, (char) flacPacket.size()) + flacPacket;
    // The checksum is filled in only after the page is complete; any byte changed afterwards would
    // need it computed again.
    fixOggChecksum (oggFlac, 0);

    const auto notReadable = [] (const juce::String& name) { return "cannot read " + name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file"; };
    const auto mp3 = [] (const juce::String& name) { return "cannot read " + name + ": it is an MP3 file, not a WAV, AIFF, FLAC or Ogg Vorbis file"; };

    struct Case
    {
        const char* what;
        std::string bytes;
        std::function<juce::String (const juce::String& name)> message;
    };

    // The third case puts a tag in front of bytes that are not MP3 frames. It expects the generic
    // message, so a tag alone is not enough to call a file MP3.
    const Case inputs[] {
        { "MP3 frames behind an ID3 tag", id3Tag + mp3Frames, mp3 },
        { "MP3 frames", mp3Frames, mp3 },
        { "an ID3 tag and no audio behind it", id3Tag + std::string (400, 'x'), notReadable },
        { "FLAC in Ogg", oggFlac, [] (const juce::String& name) { return "cannot read " + name + ": it holds FLAC in Ogg, which this tool does not read"; } },
    };

    const auto input = temp.file ("input");
    for (const auto& c : inputs)
    {
        SCOPED_TRACE (c.what);
        // Every case writes to the same file name, which has no extension, so the expected message
        // depends on the bytes alone.
        writeBytes (input, c.bytes);
        const auto fromFile = runTool ({ renderTool, "-i", input.getFullPathName(), "-o", temp.file ("out.wav").getFullPathName() });
        EXPECT_EQ (fromFile.exitCode, 1);
        // The trimmed output must equal the error line exactly, so nothing else may be printed.
        EXPECT_EQ (fromFile.output.trim(), "vellaris-render: " + c.message ("input \"" + input.getFullPathName() + "\""));

        // The shell redirects the file into the tool, and "-i -" reads standard input, which the
        // message then names instead of a path.
        const auto fromStandardInput = runTool ({ "sh", "-c", renderTool.quoted ('\'') + " -i - -o /dev/null < " + input.getFullPathName().quoted ('\'') });
        EXPECT_EQ (fromStandardInput.exitCode, 1);
        EXPECT_EQ (fromStandardInput.output.trim(), "vellaris-render: " + c.message ("standard input"));
    }

    // missing does not exist, and aFile is a plain file used where a folder is expected.
    const auto missing = temp.file ("missing"), aFile = temp.file ("a-file");
    ASSERT_TRUE (aFile.replaceWithText ("text"));

    struct Output
    {
        const char* flag;
        juce::File target;
        juce::String message;
    };

    const Output outputs[] {
        { "--output", missing.getChildFile ("x.wav"), "its folder \"" + missing.getFullPathName() + "\" does not exist" },
        { "--output", aFile.getChildFile ("x.wav"), "its folder \"" + aFile.getFullPathName() + "\" is a file" },
        { "--save-state", missing.getChildFile ("x.state"), "its folder \"" + missing.getFullPathName() + "\" does not exist" },
    };

    for (const auto& c : outputs)
    {
        SCOPED_TRACE (c.target.getFullPathName());
        // For --save-state cases the audio goes to a path that works, so only the state path can
        // cause the failure.
        const auto output = juce::String (c.flag) == "--output" ? c.target : temp.file ("fine.wav");
        juce::StringArray command { renderTool, "-i", ok.getFullPathName(), "-o", output.getFullPathName() };
        if (juce::String (c.flag) == "--save-state")
            command.addArray ({ "--save-state", c.target.getFullPathName() });

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output.trim(), "vellaris-render: cannot write \"" + c.target.getFullPathName() + "\": " + c.message);
    }

    // Without the rights to write into it, where the system holds the tests to them.
    if (::geteuid() != 0)
    {
        const auto locked = temp.file ("locked");
        ASSERT_TRUE (locked.createDirectory());
        // 0555 allows reading and entering the folder but not writing into it. Permissions are set
        // back to 0755 afterwards so the temporary folder can be removed.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
        const auto run = runTool ({ renderTool, "-i", ok.getFullPathName(), "-o", locked.getChildFile ("x.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output.trim(), "vellaris-render: cannot write \"" + locked.getChildFile ("x.wav").getFullPathName()
                                          + "\": its folder \"" + locked.getFullPathName() + "\" cannot be written to (Permission denied)");
        ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    }

    // None of the failing runs may leave a partial file behind in the temporary folder.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.vellaris-render-partial"), 0);
}

TEST (RenderReporting, TheReadmeListsTheExitStatusesAsHelpDoes)
{
    const auto trimmedLines = [] (const juce::String& text)
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (text))
            lines.add (line.trim());
        return lines;
    };

    const auto help = trimmedLines (runTool ({ renderTool, "--help" }).output);
    const auto readme = trimmedLines (juce::File (VELLARIS_README).loadFileAsString());

    // The table starts at the help line that reads exactly "Exit status:" after trimming.
    const auto start = help.indexOf ("Exit status:");
    ASSERT_GE (start, 0);
    juce::StringArray table;
    // The table runs up to the first blank line or the end of the help text.
    for (int i = start; i < help.size() && help[i].isNotEmpty(); ++i)
        table.add (help[i]);
    // Needs at least five lines, the heading included, so a table cut short still fails.
    ASSERT_GE (table.size(), 5) << table.joinIntoString ("\n");

    // The README table is located by its heading line and then compared line by line. A README
    // that ends early yields empty strings from operator[], which fail the comparison instead of
    // reading out of bounds.
    const auto at = readme.indexOf (table[0]);
    ASSERT_GE (at, 0) << "the README has no exit status table";
    for (int i = 0; i < table.size(); ++i)
        EXPECT_EQ (readme[at + i], table[i]);
}
} // namespace vellaris::testing
