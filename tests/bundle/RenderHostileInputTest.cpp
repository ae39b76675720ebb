// Input files with samples no real signal has, rendered through vellaris-render.
#include "RenderFiles.h"
#include "ToolRun.h"

namespace vellaris::testing
{
namespace
{
    /** Three seconds of a 32-bit float sine, with 10 ms of +-`burst` after the first second. */
    void writeSineWithBurst (const juce::File& file, float burst)
    {
        constexpr double rate = 48000.0;
        const int length = static_cast<int> (3.0 * rate);
        juce::AudioBuffer<float> audio (2, length);

        for (int i = 0; i < length; ++i)
        {
            const bool inBurst = i >= 48000 && i < 48480;
            const float x = inBurst ? (i % 2 == 0 ? burst : -burst) : 0.25f * std::sin (0.05f * static_cast<float> (i));
            audio.setSample (0, i, x);
            audio.setSample (1, i, x);
        }

        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }
} // namespace

TEST (RenderHostileInput, ABurstOfHugeSamplesLeavesTheLevelAsItWas)
{
    TempFolder temp;
    juce::AudioBuffer<float> outputs[2];

    for (int k = 0; k < 2; ++k)
    {
        const auto input = temp.file ("in" + juce::String (k) + ".wav");
        const auto output = temp.file ("out" + juce::String (k) + ".wav");
        writeSineWithBurst (input, k == 0 ? 0.25f : 1.0e30f);

        const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--tail", "0", "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        outputs[k] = readWav (output).audio;
        ASSERT_EQ (outputs[k].getNumSamples(), 144000);
    }

    // The output plays through the burst (no muting), and from half a second after it on sounds
    // as the render of the same sine with an ordinary burst does.
    const auto& undisturbed = outputs[0];
    const auto& disturbed = outputs[1];
    for (int start = 48000; start < 144000; start += 4800)
        EXPECT_GT (disturbed.getMagnitude (0, start, 4800), 0.05f) << "silent at sample " << start;

    for (int start = 72000; start < 144000; start += 24000)
    {
        const auto ratio = disturbed.getRMSLevel (0, start, 24000) / undisturbed.getRMSLevel (0, start, 24000);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (ratio), 0.0f, 0.5f) << "at sample " << start;
    }
}
} // namespace vellaris::testing
