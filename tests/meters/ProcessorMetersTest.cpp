#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void runSineBlocks (VellarisProcessor& processor, int blocks, int& position)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 512; ++i, ++position)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * position / 48000.0));
        processor.processBlock (buffer, midi);
    }
}

float spectrumSum (const VellarisProcessor& processor)
{
    float sum = 0.0f;
    for (auto& band : processor.meters.spectrum)
        sum += band;
    return sum;
}
} // namespace

TEST (ProcessorMeters, LevelsRunAlwaysAndTheAnalyserOnlyWhileTheEditorShows)
{
    VellarisProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    int position = 0;

    runSineBlocks (processor, 8, position);
    EXPECT_NEAR (processor.meters.inL, 0.25f, 1.0e-3f);
    EXPECT_NEAR (processor.meters.inRms, 0.25f, 1.0e-3f);
    EXPECT_GT (processor.meters.outL, 0.0f);
    EXPECT_EQ (spectrumSum (processor), 0.0f);
    EXPECT_EQ (processor.meters.bandEnergy[1], 0.0f);

    processor.editorShowing = true;
    runSineBlocks (processor, 8, position);
    const auto shown = spectrumSum (processor);
    EXPECT_GT (shown, 0.0f);
    EXPECT_GT (processor.meters.bandEnergy[1], 0.0f);

    processor.editorShowing = false;
    const auto outBefore = processor.meters.outL.load();
    juce::AudioBuffer<float> silence (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 8; ++b)
    {
        silence.clear();
        processor.processBlock (silence, midi);
    }
    EXPECT_EQ (spectrumSum (processor), shown);
    EXPECT_LT (processor.meters.outL, outBefore);
}
