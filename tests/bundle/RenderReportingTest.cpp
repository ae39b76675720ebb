// What vellaris-render tells its user besides the audio: progress, version, the parameter list,
// the exit statuses, and the diagnostic log it keeps out of the user's folder unless asked.
#include "RenderFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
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
        return runTool ({ "script", "-qec", quoted.joinIntoString (" "), "/dev/null" });
    }
} // namespace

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
        EXPECT_EQ (run.output.contains ("% 0.") && run.output.contains ("realtime, 0:"), c.expectProgress) << c.name << "\n" << run.output;
        EXPECT_EQ (run.output.contains ("non-finite 0"), c.expectSummary) << c.name << "\n" << run.output;
        EXPECT_TRUE (output.existsAsFile()) << c.name;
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

        const auto log = home.getChildFile (".config/Tarnwick/VELLARIS/diagnostics.log");
        EXPECT_EQ (log.existsAsFile(), asked);
        if (asked)
            EXPECT_TRUE (log.loadFileAsString().contains ("opened (")) << log.loadFileAsString();
        else
            EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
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

    const auto start = help.indexOf ("Exit status:");
    ASSERT_GE (start, 0);
    juce::StringArray table;
    for (int i = start; i < help.size() && help[i].isNotEmpty(); ++i)
        table.add (help[i]);
    ASSERT_GE (table.size(), 5) << table.joinIntoString ("\n");

    const auto at = readme.indexOf (table[0]);
    ASSERT_GE (at, 0) << "the README has no exit status table";
    for (int i = 0; i < table.size(); ++i)
        EXPECT_EQ (readme[at + i], table[i]);
}
} // namespace vellaris::testing
