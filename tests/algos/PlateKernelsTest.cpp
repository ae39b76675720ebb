#include "dsp/types/plate/PlateAllpass.h"
#include "dsp/types/plate/PlateLineNetwork.h"
#include "dsp/types/plate/PlateOutputStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using twdsp::PlateAllpass;
using twdsp::PlateLineNetwork;
using twdsp::PlateOutputStage;

namespace
{
struct NetworkCase
{
    const char* name;
    double rate;
    double depth; // samples
    std::vector<int> blocks; // repeated until the run is long enough
};

void configure (PlateLineNetwork& network, const NetworkCase& c)
{
    network.lfo.phase[1] = 0.7;
    network.lfo.phase[3] = 4.1;
    network.prepare (c.rate);
    network.depth = c.depth;
    network.allpassGain = 0.6f;
    network.lfo.setRate (3.0, c.rate);
    for (int k = 0; k < PlateLineNetwork::numLines; ++k)
    {
        network.setLoss (k, 0.97 - 0.01 * k, 0.05 * (k % 8));
        network.outputGains[0][k] = (k % 3 == 0 ? -0.3f : 0.25f);
        network.outputGains[1][k] = (k % 5 == 0 ? 0.35f : -0.2f);
    }
}
} // namespace

// The vector kernel against its one-sample-at-a-time reference, bit for bit: with and without
// modulation, at several rates, over blocks of any length (shorter than four samples, not a
// multiple of four, longer than the kernel's pass) and over many ring wraps. A depth far beyond
// the rings' headroom pins reads to the oldest samples, where they meet the wrap.
TEST (PlateLineNetwork, VectorKernelMatchesTheReference)
{
    const NetworkCase cases[] { { "unmodulated", 48000.0, 0.0, { 512, 3, 64, 1, 37 } },
                                { "modulated", 48000.0, 61.0, { 512, 300, 5, 2, 33 } },
                                { "modulated 44.1 kHz", 44100.0, 40.0, { 128, 7, 255 } },
                                { "modulated 192 kHz", 192000.0, 240.0, { 512, 64, 13 } },
                                { "depth beyond the headroom", 48000.0, 5000.0, { 96, 4, 17, 512 } } };
    for (const auto& c : cases)
    {
        PlateLineNetwork vector, reference;
        configure (vector, c);
        configure (reference, c);

        std::mt19937 random (11);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::array<std::vector<float>, PlateLineNetwork::numLines> inputs;
        const float* inputPointers[PlateLineNetwork::numLines];
        for (int k = 0; k < PlateLineNetwork::numLines; ++k)
        {
            inputs[(size_t) k].resize (512);
            inputPointers[k] = inputs[(size_t) k].data();
        }
        std::vector<float> lateL (512), lateR (512), expectedL (512), expectedR (512);

        int done = 0;
        for (size_t b = 0; done < (int) (0.4 * c.rate); ++b)
        {
            const auto n = c.blocks[b % c.blocks.size()];
            // Input only in the first part, so that the rest is the network ringing on its own.
            for (auto& line : inputs)
                for (int i = 0; i < n; ++i)
                    line[(size_t) i] = done < 4000 ? 0.1f * value (random) : 0.0f;
            vector.process (inputPointers, lateL.data(), lateR.data(), n);
            reference.processScalar (inputPointers, expectedL.data(), expectedR.data(), n);
            ASSERT_EQ (std::memcmp (lateL.data(), expectedL.data(), (size_t) n * sizeof (float)), 0) << c.name << ", at " << done;
            ASSERT_EQ (std::memcmp (lateR.data(), expectedR.data(), (size_t) n * sizeof (float)), 0) << c.name << ", at " << done;
            done += n;
        }
        EXPECT_NE (lateL[0], 0.0f) << c.name << ": the network still rings";
    }
}

// Both channels in one vector against one channel after the other, bit for bit, over blocks that
// carry the filters' states on, with channels that differ and a width that mixes them.
TEST (PlateOutputStage, VectorKernelsMatchTheReference)
{
    const auto configure = [] (PlateOutputStage& s)
    {
        s.earlyLowPass.design (20000.0, 48000.0, 1.414);
        s.tone1.design (2150.0, 48000.0, 1.0 / 0.7);
        s.tone2.design (6030.0, 48000.0, 1.0 / 0.82);
        s.shelfLowPass.design (130.0, 48000.0, 1.414);
        s.highPass.design (22.0, 48000.0, 1.414);
        s.earlyCoefficient = 0.3f;
        s.shelfGain = 0.33f;
        s.directLevel = 0.103f;
        s.width = 1.4f;
    };
    PlateOutputStage vector, reference;
    configure (vector);
    configure (reference);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    constexpr int maxBlock = 300;
    std::array<std::vector<float>, 6> in; // late, direct and early sound, left and right
    std::vector<float> earlyL (maxBlock), earlyR (maxBlock), outL (maxBlock), outR (maxBlock), expectedL (maxBlock), expectedR (maxBlock);
    for (const int n : { 300, 1, 7, 64, 300 })
    {
        for (auto& channel : in)
        {
            channel.resize (maxBlock);
            for (auto& v : channel)
                v = value (random);
        }
        std::copy (in[4].begin(), in[4].end(), earlyL.begin());
        std::copy (in[5].begin(), in[5].end(), earlyR.begin());
        vector.filterEarly (earlyL.data(), earlyR.data(), n);
        reference.filterEarlyScalar (in[4].data(), in[5].data(), n);
        ASSERT_EQ (std::memcmp (earlyL.data(), in[4].data(), (size_t) n * sizeof (float)), 0) << "early, block of " << n;
        ASSERT_EQ (std::memcmp (earlyR.data(), in[5].data(), (size_t) n * sizeof (float)), 0) << "early, block of " << n;

        vector.mix ({ in[0].data(), in[1].data() }, { in[2].data(), in[3].data() }, { in[4].data(), in[5].data() }, outL.data(), outR.data(), n);
        reference.mixScalar ({ in[0].data(), in[1].data() }, { in[2].data(), in[3].data() }, { in[4].data(), in[5].data() },
                                expectedL.data(), expectedR.data(), n);
        ASSERT_EQ (std::memcmp (outL.data(), expectedL.data(), (size_t) n * sizeof (float)), 0) << "mix, block of " << n;
        ASSERT_EQ (std::memcmp (outR.data(), expectedR.data(), (size_t) n * sizeof (float)), 0) << "mix, block of " << n;
    }
}

// Four samples at once against one at a time, bit for bit: delays too short for the vector path,
// the shortest it takes and longer ones, over blocks of any length and many wraps of the ring.
TEST (PlateAllpass, BlockMatchesSampleBySample)
{
    std::mt19937 random (13);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (const int length : { 2, 3, 4, 5, 34, 167 })
    {
        PlateAllpass block, single;
        block.prepare (length);
        single.prepare (length);
        int index = 0;
        std::vector<float> x (64), expected (64);
        for (int round = 0; round < 300; ++round)
        {
            const int n = 1 + (int) (random() % 64);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = expected[(size_t) i] = value (random);
            block.processBlock (x.data(), n, 0.6f, index);
            for (int i = 0; i < n; ++i)
                expected[(size_t) i] = single.process (expected[(size_t) i], 0.6f, index + i);
            ASSERT_EQ (std::memcmp (x.data(), expected.data(), (size_t) n * sizeof (float)), 0) << "length " << length << ", round " << round;
            index += n;
        }
    }
}
