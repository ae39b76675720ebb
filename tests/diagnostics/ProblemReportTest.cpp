/*
 * Builds problem reports for a real processor and checks their layout: the order of headings,
 * fixed-format lines in each section, the log section against the instance's ring, the settings
 * listing and the saved state with its byte count. The first test passes no input, so the
 * editor-state section is missing and the window section has its placeholder. The second passes a
 * state summary and page JSON and checks where that section lands and how the page fields print.
 * headingsOf finds the section headings, and matches requires a pattern to match a whole line.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/ProblemReport.h"
#include "diagnostics/LogLineFormat.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <regex>

using namespace diagtest;

namespace
{
juce::StringArray headingsOf (const juce::StringArray& lines)
{
    juce::StringArray headings;

    // Only a "[" line after an empty line counts, so a bracketed line inside a section is not
    // taken for a heading; the name is cut after its "]".
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].startsWith ("[") && lines[i - 1].isEmpty())
            headings.add (lines[i].upToFirstOccurrenceOf ("]", true, false));

    return headings;
}

bool matches (const juce::String& text, const char* pattern)
{
    // The pattern must match the whole text, not a part of it.
    return std::regex_match (text.toStdString(), std::regex (pattern));
}
}

TEST (ProblemReport, FreshInstanceWithoutEditorOrPage)
{
    VellarisProcessor processor;
    processor.getDiagnostics().log ("a line of this instance");

    // Empty input: no state summary and no page data.
    const auto lines = reportLines (processor.getDiagnostics().buildProblemReport (processor, {}));

    EXPECT_TRUE (matches (lines[0], "VELLARIS -- PROBLEM REPORT [0-9A-F]{4}-[0-9]{4}")) << lines[0];
    EXPECT_TRUE (matches (lines[1], R"(Made \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(UTC(Z|[+-]\d\d:\d\d)\)\. Nothing here names you or your computer; nothing was sent\.)"))
        << lines[1];

    const juce::StringArray headings { "[SUMMARY]", "[THIS BUILD]", "[DAW]", "[COMPUTER]", "[AUDIO]", "[WINDOW]",
                                       "[LOG -- THIS INSTANCE]", "[LOG FILE -- EARLIER SESSIONS]", "[PARAMETERS]",
                                       "[OTHER STATE]", "[SAVED STATE]" };
    // Without a state summary the list has no editor-state section.
    EXPECT_EQ (headingsOf (lines), headings);

    const auto summary = sectionOf (lines, "[SUMMARY]");
    ASSERT_EQ (summary.size(), 1);
    // The processor is never prepared in this test, and the summary expects 0 Hz and a block size
    // of 0.
    EXPECT_TRUE (matches (summary[0], R"(VELLARIS v1\.5 1\.5\.0 \w+ \| .+ \| .+ \| x64 \| 0 Hz / 0 \| out Stereo \(2 ch\))"))
        << summary[0];

    const auto build = sectionOf (lines, "[THIS BUILD]");
    ASSERT_EQ (build.size(), 3);
    EXPECT_TRUE (build[0].endsWith (", vendor \"Tarnwick\", codes Trnw / Vlr5, channel stable")) << build[0];
    EXPECT_TRUE (matches (build[2], R"(Binary: .+ \(\d+\.\d MB, modified \d{4}-\d\d-\d\d \d\d:\d\d\))")) << build[2];

    const auto daw = sectionOf (lines, "[DAW]");
    ASSERT_EQ (daw.size(), 3);
    EXPECT_TRUE (daw[0].startsWith ("Host: ") && daw[0].contains (", process \"")) << daw[0];
    // The count is read when the check runs, so any other live instance in the process changes the
    // expected number.
    EXPECT_EQ (daw[1], "Instances of this plugin in this process: " + juce::String (tw::Diagnostics::getLiveInstanceCount())
                           + " (this is #" + juce::String (processor.getDiagnostics().getInstanceSerial()) + ")");
    // Only how long the instance has been open; with no editor there is no window line.
    EXPECT_TRUE (matches (daw[2], R"(This instance open \d\d:\d\d:\d\d)")) << daw[2] << ": no editor opened a window";

    const auto computer = sectionOf (lines, "[COMPUTER]");
    ASSERT_GE (computer.size(), 6);
    EXPECT_TRUE (matches (computer[0], R"(OS: .+, 64-bit)")) << computer[0];
    EXPECT_TRUE (matches (computer[1], R"(CPU: .+, \d+ threads / \d+ cores, \d+ MHz.*)")) << computer[1];
    EXPECT_TRUE (matches (computer[2], R"(RAM: \d+\.\d GB)")) << computer[2];
    EXPECT_TRUE (computer[3].startsWith ("Model: ")) << computer[3];
    EXPECT_TRUE (matches (computer[4], R"(Language: \w+ / \w+ \(display .*\))")) << computer[4];
    EXPECT_TRUE (computer[5].startsWith ("Displays: ")) << computer[5];

    EXPECT_EQ (sectionOf (lines, "[AUDIO]").size(), 10);
    // No page data gives one placeholder line.
    EXPECT_EQ (sectionOf (lines, "[WINDOW]"), juce::StringArray ("(the page sent nothing)"));

    const auto ring = sectionOf (lines, "[LOG -- THIS INSTANCE]");
    // The log section equals the ring word for word, time stamps included.
    EXPECT_EQ (ring, processor.getDiagnostics().copyLogRing());
    EXPECT_TRUE (ring[ring.size() - 1].endsWith ("  a line of this instance"));

    // The settings listing begins exactly five lines above the parameters heading: an empty line,
    // then its header.
    const auto listingStart = lines.indexOf ("[PARAMETERS]") - 5;
    EXPECT_EQ (lines[listingStart], "") << "the settings listing follows an empty line";
    EXPECT_EQ (lines[listingStart + 1], "# VELLARIS 1.5.0 -- settings");

    const auto savedAt = lines.indexOf ("[SAVED STATE]");
    EXPECT_EQ (lines[savedAt - 1], "");
    // The line before the blank one is text, so no trailing blank lines were left in the listing.
    EXPECT_NE (lines[savedAt - 2], "") << "the listing's trailing white space is removed";
    EXPECT_EQ (lines[savedAt + 1], "Exactly what the DAW saves for this instance: zlib, then base64.");

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The stated size equals what getStateInformation writes.
    EXPECT_EQ (lines[savedAt + 2], "(" + juce::String ((int) state.getSize()) + " bytes)");
    // The report's last line is no wider than 76 characters.
    EXPECT_TRUE (lines[lines.size() - 1].length() <= 76);
}

TEST (ProblemReport, EditorStateSummaryAndPageGetTheirSections)
{
    VellarisProcessor processor;
    tw::ProblemReportInput input;
    input.stateSummary = { "Last preset loaded: #0 \"Init\"", "Lower panel: none; MOD knob shows AMT" };
    // uptimeMs of 61000 should print as 00:01:01, the duration format.
    input.page = juce::JSON::parse (R"({ "userAgent": "agent", "dpr": 2, "viewport": "1000x488", "uptimeMs": 61000 })");

    const auto lines = reportLines (processor.getDiagnostics().buildProblemReport (processor, input));
    const auto headings = headingsOf (lines);

    // The state summary's section sits right after the audio section and right before the window
    // section.
    EXPECT_EQ (headings.indexOf ("[VELLARIS]"), headings.indexOf ("[AUDIO]") + 1);
    EXPECT_EQ (headings.indexOf ("[WINDOW]"), headings.indexOf ("[VELLARIS]") + 1);
    EXPECT_EQ (sectionOf (lines, "[VELLARIS]"), input.stateSummary);

    const juce::StringArray window { "WebView: agent", "Page: dpr 2, viewport 1000x488, up 00:01:01, open panel none",
                                     "Page errors: none" };
    // The listing expects "none" for the open panel and page errors, neither of which the JSON
    // gives.
    EXPECT_EQ (sectionOf (lines, "[WINDOW]"), window);
}
