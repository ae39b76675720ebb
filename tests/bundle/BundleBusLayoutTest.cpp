// The bundle's bus layouts as a VST3 host offers them: every answer matches the plug-in's own
// policy and every accepted layout plays.
#include "ToolRun.h"

#include "processor/BusLayoutPolicy.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
TEST (BundleBusLayouts, AHostGetsEveryAcceptedLayoutAndNoOther)
{
    juce::StringArray command { hostTool, "buses", bundleFile.getFullPathName() };
    for (const auto& layout : supportedOutputLayouts())
        command.addArray ({ "--layout", layout.getSpeakerArrangementAsString() });

    const auto run = runTool (command);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("result: passed")) << run.output;

    juce::Array<juce::AudioChannelSet> acceptedOutputs;
    int answers = 0;

    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        if (! line.startsWith ("bus layout: "))
            continue;

        const auto pair = line.fromFirstOccurrenceOf ("bus layout: ", false, false).upToFirstOccurrenceOf (":", false, false);
        const auto inText = pair.upToFirstOccurrenceOf (" -> ", false, false);
        const auto out = juce::AudioChannelSet::fromAbbreviatedString (pair.fromFirstOccurrenceOf (" -> ", false, false));
        const bool accepted = line.contains (": accepted");
        ++answers;

        // A VST3 host may switch an input bus off whatever the plug-in prefers; JUCE then feeds it
        // silence, so that case only has to play cleanly (the host checks it did).
        if (inText == "disabled")
            continue;

        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (juce::AudioChannelSet::fromAbbreviatedString (inText));
        buses.outputBuses.add (out);
        EXPECT_EQ (accepted, acceptsBusesLayout (buses)) << line;

        if (accepted)
            acceptedOutputs.addIfNotAlreadyThere (out);
    }

    EXPECT_GT (answers, 4 * 29);
    EXPECT_EQ (acceptedOutputs.size(), 29);
    for (const auto& layout : supportedOutputLayouts())
        EXPECT_TRUE (acceptedOutputs.contains (layout)) << layout.getSpeakerArrangementAsString();
}

TEST (BundleBusLayouts, ProcessesAndRestoresInNineOneSix)
{
    const auto run = runTool ({ hostTool, "check", bundleFile.getFullPathName(), "--layout",
                                juce::AudioChannelSet::create9point1point6().getSpeakerArrangementAsString(), "--seconds",
                                "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "output bus 0").contains ("(16 channels)")) << run.output;
    EXPECT_TRUE (valueAfter (run.output, "processed").endsWith ("non-finite 0")) << run.output;

    const auto refused = runTool ({ hostTool, "process", bundleFile.getFullPathName(), "--layout", "L R C Lfe",
                                    "--input-layout", "L R C" });
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("refuses L R C -> L R C Lfe")) << refused.output;
}
} // namespace vellaris::testing
