// The host's bypass held while the host prepares the processor again at another rate and block
// length: from the first block of each preparation the output is the input held back by that
// preparation's latency, whatever the block length, down to single samples.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST (HostBypass, FollowsEachPreparationsLatencyFromItsFirstBlock)
{
    VellarisProcessor processor;
    juce::MidiBuffer midi;
    juce::Random random (3);

    for (const auto [rate, blockLength] : { std::pair { 48000.0, 512 }, std::pair { 96000.0, 97 }, std::pair { 44100.0, 4096 },
                                            std::pair { 22050.0, 1 } })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (blockLength));
        processor.prepareToPlay (rate, blockLength);
        const int latency = processor.getHostLatencySamples();
        ASSERT_EQ (latency, processor.getLatencySamples());
        ASSERT_GT (latency, 0);

        std::vector<float> input, output;
        juce::AudioBuffer<float> block (2, blockLength);
        for (int done = 0; done < 12000; done += blockLength)
        {
            for (int i = 0; i < blockLength; ++i)
            {
                const float x = random.nextFloat() - 0.5f;
                block.setSample (0, i, x);
                block.setSample (1, i, -x);
                input.push_back (x);
            }
            processor.processBlockBypassed (block, midi);
            for (int i = 0; i < blockLength; ++i)
            {
                output.push_back (block.getSample (0, i));
                ASSERT_EQ (block.getSample (1, i), -output.back());
            }
        }

        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ (output[i], i < (size_t) latency ? 0.0f : input[i - (size_t) latency]) << "sample " << i;
    }
}
