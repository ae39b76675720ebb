// The processor's timer: routing code, and the host told when the speaker pairs change.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterInfoListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged)
            ++parameterInfoChanges;
    }

    int parameterInfoChanges = 0;
};

bool setOutput (VellarisProcessor& processor, const juce::AudioChannelSet& set)
{
    auto layout = processor.getBusesLayout();
    layout.outputBuses.getReference (0) = set;
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    return processor.setBusesLayout (layout);
}

void setParameter (VellarisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (ProcessorTimer, hostHearsOfAChangedSetOfSpeakerPairs)
{
    VellarisProcessor processor;
    ParameterInfoListener listener;
    processor.addListener (&listener);

    ASSERT_TRUE (setOutput (processor, juce::AudioChannelSet::create5point1()));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.activePairMask.load(), 0b100001011u); // front, centre, rear, lfe
    processor.timerCallback();
    EXPECT_EQ (listener.parameterInfoChanges, 1);

    ASSERT_TRUE (setOutput (processor, juce::AudioChannelSet::stereo()));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.activePairMask.load(), 1u);
    processor.timerCallback();
    EXPECT_EQ (listener.parameterInfoChanges, 2);

    // Preparing again with the same pairs tells the host nothing.
    processor.prepareToPlay (44100.0, 512);
    processor.timerCallback();
    EXPECT_EQ (listener.parameterInfoChanges, 2);

    processor.removeListener (&listener);
}

TEST (ProcessorTimer, routingCodeFollowsTheParametersAndSetRouting)
{
    VellarisProcessor processor;
    setParameter (processor, "char_pos", 1.0f);
    setParameter (processor, "shimmer_path", 0.0f);
    processor.timerCallback();
    EXPECT_EQ (processor.getRoutingCode(), 1);

    processor.setRouting (true, 7);
    EXPECT_EQ (processor.getRoutingCode(), 2 | 16);
    EXPECT_EQ (processor.getParameterTree().getRawParameterValue ("char_pos")->load(), 2.0f);
    EXPECT_EQ (processor.getParameterTree().getRawParameterValue ("shimmer_path")->load(), 1.0f);
    processor.timerCallback();
    EXPECT_EQ (processor.getRoutingCode(), 2 | 16);
}
