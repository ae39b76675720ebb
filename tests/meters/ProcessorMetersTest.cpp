/*
 * Drives a whole processor with blocks of audio and reads its meters and monitor afterwards.
 * runSineBlocks feeds a 0.25-amplitude 1 kHz sine at 48 kHz and advances a caller-held position,
 * so the signal stays continuous across calls. The first test checks that levels update on every
 * block, while the spectrum and band energies change only while editorShowing is set. The second
 * test sets a 7.1 layout, the monitor's solo and surroundPair before prepareToPlay, then checks
 * what is output and which channels feed the input meters.
 */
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
    // With the editor hidden, eight blocks leave the spectrum and the band energies at zero.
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
    // After the editor is hidden the analyser output freezes: the spectrum sum stays exactly as it
    // was, while the output level keeps falling over silence.
    EXPECT_EQ (spectrumSum (processor), shown);
    EXPECT_LT (processor.meters.outL, outBefore);
}

TEST (ProcessorMeters, SurroundSoloAndTheViewedPair)
{
    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::create7point1());
    layout.outputBuses.add (juce::AudioChannelSet::create7point1());
    ASSERT_TRUE (processor.setBusesLayout (layout));

    // The solo and the viewed pair are set before prepareToPlay, so prepare applies the solo gains
    // at once rather than ramping to them.
    processor.monitor.monitorSolo = std::uint64_t { 1 } << juce::AudioChannelSet::centre;
    processor.surroundPair = 3; // rear: channels 6 and 7 of 7.1
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (8, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < 8; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c == 6 ? 0.5f : 0.1f, 256);
        processor.processBlock (buffer, midi);
    }

    // After four blocks of 256 samples, every channel except centre (channel 2) is exactly silent.
    for (int c = 0; c < 8; ++c)
        if (c != 2)
            EXPECT_EQ (buffer.getMagnitude (c, 0, 256), 0.0f) << c;
    EXPECT_GT (buffer.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (processor.monitor.channelGains[0], 0.0f);
    EXPECT_EQ (processor.monitor.channelGains[2], 1.0f);
    // Channel 6 holds 0.5 and channel 7 holds 0.1, so these readings show that the input meters
    // follow surroundPair rather than the front pair.
    EXPECT_NEAR (processor.meters.inL, 0.5f, 1.0e-6f);  // the rear pair's left input
    EXPECT_NEAR (processor.meters.inR, 0.1f, 1.0e-6f);
    EXPECT_GT (processor.monitor.channelLevels[6], 0.0f); // metered before the solo
}
