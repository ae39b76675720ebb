// vellaris-render's tail: a fixed length when given, else until the output falls below -90 dBFS,
// at most as long as the cap, and said so when the cap cuts it.
#include "RenderFiles.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellaris::testing
{
namespace
{
    double peakDbOf (const juce::AudioBuffer<float>& audio, int start, int length)
    {
        float peak = 0.0f;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            peak = std::max (peak, audio.getMagnitude (channel, start, length));
        return juce::Decibels::gainToDecibels (peak, -200.0f);
    }
} // namespace

struct TailCase
{
    const char* name;
    juce::StringArray arguments;
    double minimumTailSeconds, maximumTailSeconds;
    bool expectCapWarning;
    bool endsBelowTheEndLevel;  // the last 50 ms below -90 dBFS (and nothing after them was cut)

    friend void PrintTo (const TailCase& c, std::ostream* out) { *out << c.name; }
};

class RenderTail : public ::testing::TestWithParam<TailCase>
{
};

TEST_P (RenderTail, EndsWhereAsked)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto output = temp.file ("out.wav");

    juce::StringArray command { renderTool, "--signal", "impulse", "--seconds", "0.1", "--rate", "44100" };
    command.addArray (c.arguments);
    command.addArray ({ "--output", output.getFullPathName() });

    const auto run = runTool (command);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto written = readWav (output);
    const double tailSeconds = (written.audio.getNumSamples() - 4410) / 44100.0;
    EXPECT_GE (tailSeconds, c.minimumTailSeconds) << run.output;
    EXPECT_LE (tailSeconds, c.maximumTailSeconds) << run.output;
    EXPECT_NEAR (valueAfter (run.output, "tail").getDoubleValue(), tailSeconds, 0.01) << run.output;
    EXPECT_EQ (run.output.contains ("the tail stopped at its cap"), c.expectCapWarning) << run.output;

    if (c.endsBelowTheEndLevel)
    {
        const int window = 2205;
        const auto last = written.audio.getNumSamples() - window;
        EXPECT_LT (peakDbOf (written.audio, last, window), -89.0) << run.output;
        // It ends at the last sample at the end level, not in the silence after it.
        EXPECT_GE (peakDbOf (written.audio, written.audio.getNumSamples() - 1, 1), -90.01) << run.output;
    }
}

// "Mariana Trench" rings for 11 s (RT60): from its peak to -90 dBFS takes longer than the 10 s
// tail the tool used to stop at. Silence has no tail at all.
INSTANTIATE_TEST_SUITE_P (
    Cases, RenderTail,
    ::testing::Values (
        TailCase { "fixed", { "--preset", "Mariana Trench", "--tail", "0.5" }, 0.5, 0.5, false, false },
        TailCase { "untilBelowTheEndLevel", { "--preset", "Mariana Trench" }, 12.0, 59.0, false, true },
        TailCase { "capped", { "--preset", "Mariana Trench", "--max-tail", "3" }, 3.0, 3.0, true, false },
        TailCase { "silentInput", { "--set", "mix=0", "--level", "-200" }, 0.0, 0.0, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace vellaris::testing
