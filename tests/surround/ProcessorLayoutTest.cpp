/*
 * Tests which host bus layouts the processor accepts and how preparing adopts the output layout.
 * The adopted layout sets the speaker JSON, output channel count, layout change count, active pair
 * mask and engine count. The last test checks that stereo into 5.1 at mix zero reaches only the
 * front pair.
 */
#include "processor/SpeakerLayoutJson.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

using AC = juce::AudioChannelSet;

namespace
{
// Builds a layout with one input bus and one output bus.
juce::AudioProcessor::BusesLayout busesOf (const AC& in, const AC& out)
{
    juce::AudioProcessor::BusesLayout layouts;
    layouts.inputBuses.add (in);
    layouts.outputBuses.add (out);
    return layouts;
}
} // namespace

TEST (ProcessorLayout, DescribesStereoBeforeTheFirstPreparation)
{
    VellarisProcessor processor;
    // Before any preparation the processor reports a stereo layout.
    EXPECT_EQ (processor.getSpeakerLayoutJson(), vellaris::layoutToJson (vellaris::buildSpeakerLayout (AC::stereo())));
}

TEST (ProcessorLayout, HostsGetTheSurroundBuses)
{
    VellarisProcessor processor;

    EXPECT_TRUE (processor.setBusesLayout (busesOf (AC::stereo(), AC::create9point1point6())));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 16);
    EXPECT_TRUE (processor.setBusesLayout (busesOf (AC::create7point1point4(), AC::create7point1point4())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 12);

    // These refused cases are 5.1 into 7.1 and a disabled input. Stereo or mono into another
    // layout, and matching surround layouts, are accepted.
    EXPECT_FALSE (processor.setBusesLayout (busesOf (AC::create5point1(), AC::create7point1())));
    EXPECT_FALSE (processor.setBusesLayout (busesOf (AC::disabled(), AC::stereo())));
    // 12 is left from the accepted 7.1.4 layout, so a refused layout changes nothing.
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 12) << "a refused layout changes nothing";

    EXPECT_TRUE (processor.setBusesLayout (busesOf (AC::mono(), AC::stereo())));
}

TEST (ProcessorLayout, PreparingTakesTheOutputLayout)
{
    VellarisProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (busesOf (AC::stereo(), AC::create7point1point4())));
    // Read before preparing, so exactly one layout change is expected.
    const int changes = processor.layoutChangeCount.load();
    processor.prepareToPlay (48000.0, 256);

    EXPECT_TRUE (processor.getSpeakerLayoutJson().startsWith (R"({"name":"7.1.4","channels":12,)"));
    EXPECT_EQ (processor.outputChannelCount.load(), 12);
    EXPECT_EQ (processor.layoutChangeCount.load(), changes + 1);
    // The set bits are pairs 0, 1, 2, 3, 5, 7 and 8. Seven set bits give the seven engines checked
    // next.
    EXPECT_EQ (processor.activePairMask.load(), 0b110101111u); // no wide, no top side
    EXPECT_EQ (processor.getSurroundEngine().getEngineCount(), 7);

    ASSERT_TRUE (processor.setBusesLayout (busesOf (AC::stereo(), AC::stereo())));
    processor.prepareToPlay (48000.0, 256);
    // Stereo leaves only the front pair active and the engine not multichannel.
    EXPECT_EQ (processor.activePairMask.load(), 1u);
    EXPECT_FALSE (processor.getSurroundEngine().isMultiChannel());
}

TEST (ProcessorLayout, StereoIntoFivePointOneAtMixZeroSoundsOnlyInFront)
{
    VellarisProcessor processor;
    ASSERT_TRUE (processor.setBusesLayout (busesOf (AC::stereo(), AC::create5point1())));
    processor.setParamValueIfDifferent ("mix", 0.0f);
    processor.prepareToPlay (48000.0, 256);

    juce::Random random (21);
    juce::AudioBuffer<float> buffer (6, 300);
    juce::MidiBuffer midi;
    float frontPeak = 0.0f;

    for (int round = 0; round < 30; ++round)
    {
        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f); // hosts may leave junk past the inputs

        processor.processBlock (buffer, midi);

        // Channels 2 to 5 must stay exactly zero even though the host filled them with noise.
        for (int c = 2; c < 6; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "channel " << c << " round " << round;
        frontPeak = std::max (frontPeak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
    }

    EXPECT_GT (frontPeak, 0.1f);
}
