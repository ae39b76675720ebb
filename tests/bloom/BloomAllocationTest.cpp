// Nothing the slot does with a Bloom on the audio thread allocates: program changes while the
// memory fills, word lengths, gliding rates, ramps and modulation.
#include "BloomTestSupport.h"

#include <gtest/gtest.h>

#include "support/AudioThreadProbe.h"

TEST (BloomAudioThread, AllocatesNothing)
{
    auto bloom = bloom_test::selectedBloom();
    std::vector<double> left (512), right (512);
    twdsp::BloomParams p;
    p.modDepth = 0.7f;
    p.depthScale = 80.0f;

    {
        const vtest::AudioThreadProbe selfCheck;
        static int* volatile escaped; // an allocation the compiler cannot leave out
        escaped = new int (1);
        delete escaped;
        ASSERT_EQ (selfCheck.allocations(), 1) << "the counting allocator is not in use";
    }
    int allocations = 0;
    {
        const vtest::AudioThreadProbe audioThread;
        for (int block = 0; block < 400; ++block)
        {
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = 0.3 * std::sin (0.01 * (double) (block * 512 + (int) i));
            p.decay = block % 50 < 25 ? 1.5f : 9.0f;
            p.size = block % 70 < 35 ? 0.4f : 2.5f;
            p.machineRate = block % 90 < 45 ? 12000.0f : 40000.0f;
            if (block % 100 == 10)
            {
                bloom->setWordLength (block % 200 == 10 ? 8 : 12);
                bloom->selectProgram (block / 100);
                bloom->reset();
            }
            if (block % 100 == 60)
                bloom->selectProgram ((block / 100 + 3) % 6);
            bloom->process (left.data(), right.data(), left.data(), right.data(), 512, p);
        }
        allocations = audioThread.allocations();
    }
    EXPECT_EQ (allocations, 0);
}
