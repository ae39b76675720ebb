// The processor's timer: routing code, and the host told when the speaker pairs or the latency
// change.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Counts parameter-info notices and records the latency with every latency notice. It also notes
// whether any latency notice came off the message thread.
struct ParameterInfoListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged)
            ++parameterInfoChanges;

        if (details.latencyChanged)
        {
            latencies.push_back (processor->getLatencySamples());
            // Once any latency notice comes off the message thread, this flag stays true.
            toldOffTheMessageThread = toldOffTheMessageThread || ! juce::MessageManager::existsAndIsCurrentThread();
        }
    }

    int parameterInfoChanges = 0;
    std::vector<int> latencies;
    bool toldOffTheMessageThread = false;
};

// Sets output bus 0, forces the input to stereo and returns whether the layout was accepted.
bool setOutput (VellarisProcessor& processor, const juce::AudioChannelSet& set)
{
    auto layout = processor.getBusesLayout();
    layout.outputBuses.getReference (0) = set;
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    return processor.setBusesLayout (layout);
}

// Unlike the other helpers, this one does not check for a missing parameter.
void setParameter (VellarisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

// Going from 5.1 to stereo raises the count to 1, then 2, across timer ticks. Preparing stereo
// again at another rate and block size leaves it at 2.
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

// With char_pos 1 and shimmer_path 0, a tick gives code 1. setRouting(true, 7) gives 2 | 16 = 18
// at once and writes 2 and 1 into the two parameters. The next tick keeps 18.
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

TEST (ProcessorTimer, hostHearsOfTheLatencyOnlyOnTheMessageThread)
{
    VellarisProcessor processor;
    ParameterInfoListener listener;
    processor.addListener (&listener);

    // A host that prepares on another thread hears of the new latency at the next tick.
    std::thread ([&processor] { processor.prepareToPlay (48000.0, 256); }).join();
    EXPECT_TRUE (listener.latencies.empty());
    processor.timerCallback();
    EXPECT_EQ (listener.latencies, std::vector<int> ({ 240 }));

    // Prepared on the message thread, it hears of it at once, and only of a change.
    processor.prepareToPlay (96000.0, 256);
    processor.prepareToPlay (96000.0, 512);
    processor.timerCallback();
    // Two prepares at 96 kHz with different block sizes add only one notice, 480.
    EXPECT_EQ (listener.latencies, std::vector<int> ({ 240, 480 }));
    EXPECT_FALSE (listener.toldOffTheMessageThread);

    processor.removeListener (&listener);
}
