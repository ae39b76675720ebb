// vellaris-render in surround: every output layout by name or speakers, the input layouts, and
// what a stereo source does in a surround layout, checked in the written files.
#include "RenderFiles.h"
#include "ToolRun.h"

#include "dsp/engine/PairEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vellaris::testing
{
namespace
{
    struct ListedLayout
    {
        juce::String name, speakers;
    };

    /** The output layouts as the tool's help lists them. */
    std::vector<ListedLayout> listedLayouts()
    {
        const auto help = runTool ({ renderTool, "--help" }).output;
        const auto list = help.fromFirstOccurrenceOf ("Output layouts:", false, false);

        std::vector<ListedLayout> layouts;
        for (const auto& line : juce::StringArray::fromLines (list))
            if (line.trim().isNotEmpty())
                layouts.push_back ({ line.trim().upToFirstOccurrenceOf (" ", false, false),
                                     line.trim().fromFirstOccurrenceOf (" ", false, false).trim() });
        return layouts;
    }

    int countNonFinite (const juce::AudioBuffer<float>& audio)
    {
        int count = 0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                count += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
        return count;
    }
} // namespace

TEST (RenderLayout, EveryOutputLayoutRendersOneChannelPerSpeaker)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");
    const auto layouts = listedLayouts();
    ASSERT_EQ (layouts.size(), 29u);

    std::set<juce::String> names;
    for (const auto& layout : layouts)
    {
        // A name shared by two layouts belongs to the first; the second is chosen by its speakers.
        const bool nameIsFree = names.insert (layout.name).second;
        const auto choice = nameIsFree ? layout.name : layout.speakers;

        const auto run = runTool ({ renderTool, "--signal", "noise", "--seconds", "0.05", "--tail", "0", "--layout", choice,
                                    "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << choice << "\n" << run.output;
        EXPECT_TRUE (run.output.contains ("layout: " + layout.name + " (" + layout.speakers + ") from Stereo (L R)"))
            << run.output;

        const auto written = readWav (output);
        EXPECT_EQ (written.channels, juce::StringArray::fromTokens (layout.speakers, false).size()) << choice;
        EXPECT_EQ (countNonFinite (written.audio), 0) << choice;
        EXPECT_GT (written.audio.getMagnitude (0, 0, written.audio.getNumSamples()), 0.0f) << choice;
    }
}

TEST (RenderLayout, StereoIntoFivePointOneAtMixZeroIsSilentBehindTheFrontPair)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");

    const auto run = runTool ({ renderTool, "--signal", "noise", "--seconds", "1", "--tail", "0.5", "--layout", "5.1",
                                "--set", "mix=0", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto written = readWav (output);
    ASSERT_EQ (written.channels, 6);
    EXPECT_GT (written.audio.getMagnitude (0, 0, written.audio.getNumSamples()), 0.1f);
    EXPECT_GT (written.audio.getMagnitude (1, 0, written.audio.getNumSamples()), 0.1f);

    for (int c = 2; c < 6; ++c)
        for (int i = 0; i < written.audio.getNumSamples(); ++i)
            ASSERT_EQ (written.audio.getSample (c, i), 0.0f) << "channel " << c << " at " << i;
}

TEST (RenderLayout, ASurroundFileFeedsTheSameLayoutChannelByChannel)
{
    TempFolder temp;
    const auto input = temp.file ("in51.wav");
    const auto output = temp.file ("out.wav");
    writeNoise (input, 48000.0, 0.25, 6);

    const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--layout", "5.1", "--input-layout", "same",
                                "--set", "mix=0", "--tail", "0.1", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const int latency = (int) run.output.fromFirstOccurrenceOf ("latency ", false, false).getIntValue();

    const auto in = readWav (input);
    const auto out = readWav (output);
    ASSERT_EQ (out.channels, 6);

    // At mix 0 each speaker plays its own input, delayed by the latency, at the knobs' unity.
    const double unity = std::pow (twdsp::PairEngine::knobGain (0.909), 2.0);
    for (int c = 0; c < 6; ++c)
    {
        double error = 0.0, energy = 0.0;
        for (int i = 2000; i < in.audio.getNumSamples(); ++i)
        {
            const double expected = unity * in.audio.getSample (c, i);
            error += std::pow (out.audio.getSample (c, i + latency) - expected, 2.0);
            energy += expected * expected;
        }
        EXPECT_LT (error, 1e-6 * energy) << "channel " << c;
    }
}

TEST (RenderLayout, RefusesLayoutsThePlugInDoesNotTake)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav").getFullPathName();
    const auto threeChannels = temp.file ("three.wav");
    writeNoise (threeChannels, 48000.0, 0.05, 3);

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] {
        { { "--signal", "noise", "--layout", "6.0" }, "--layout takes" },
        { { "--signal", "noise", "--layout", "L R C Ls Rs Cs" }, "--layout takes" },
        { { "--signal", "noise", "--layout", "mono" }, "--layout takes" },
        { { "--signal", "noise", "--layout", "5.1", "--input-layout", "7.1" }, "does not take 7.1" },
        { { "--signal", "noise", "--layout", "stereo", "--input-layout", "5.1" }, "does not take 5.1" },
        { { "--signal", "noise", "--input-layout", "quadro" }, "--input-layout takes" },
        { { "--input", threeChannels.getFullPathName() }, "a mono file or one of 2 channels" },
        { { "--input", threeChannels.getFullPathName(), "--layout", "5.1", "--input-layout", "same" },
          "a mono file or one of 6 channels" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray command { renderTool };
        command.addArray (c.arguments);
        command.addArray ({ "--output", output });

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 2) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_FALSE (juce::File (output).exists());
    }
}
} // namespace vellaris::testing
