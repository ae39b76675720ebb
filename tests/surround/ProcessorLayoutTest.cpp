#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

using AC = juce::AudioChannelSet;

namespace
{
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
    EXPECT_EQ (processor.getSpeakerLayoutJson(), vellaris::layoutToJson (vellaris::buildSpeakerLayout (AC::stereo())));
}

TEST (ProcessorLayout, HostsGetTheSurroundBuses)
{
    VellarisProcessor processor;

    EXPECT_TRUE (processor.setBusesLayout (busesOf (AC::stereo(), AC::create9point1point6())));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 16);
    EXPECT_TRUE (processor.setBusesLayout (busesOf (AC::create7point1point4(), AC::create7point1point4())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 12);

    EXPECT_FALSE (processor.setBusesLayout (busesOf (AC::create5point1(), AC::create7point1())));
    EXPECT_FALSE (processor.setBusesLayout (busesOf (AC::disabled(), AC::stereo())));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 12) << "a refused layout changes nothing";

    EXPECT_TRUE (processor.setBusesLayout (busesOf (AC::mono(), AC::stereo())));
}
