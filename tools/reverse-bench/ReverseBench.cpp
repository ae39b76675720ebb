// Cost of the reverse convolution per second of stereo audio at 48 kHz, in host blocks of 512.
// The time per iteration is the CPU time one second of audio takes; divided by one second it is
// the share of one core.
#include "dsp/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr int rate = 48000;
    constexpr int block = 512;

    std::vector<float> noise (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        std::vector<float> v ((size_t) n);
        for (auto& x : v)
            x = d (rng);
        return v;
    }

    void convolverPerSecond (benchmark::State& state)
    {
        const int length = (int) state.range (0) * rate;
        twdsp::PartitionedConvolver conv;
        conv.prepare (20 * rate + 2);

        juce::AudioBuffer<float> response (2, length);
        for (int c = 0; c < 2; ++c)
        {
            const auto n = noise (length, (unsigned) c + 1);
            response.copyFrom (c, 0, n.data(), length);
        }
        conv.install (conv.buildSet (response));

        const auto input = noise (rate, 9u);
        std::vector<float> left (block), right (block);

        for (auto _ : state)
        {
            for (int at = 0; at + block <= rate; at += block)
            {
                conv.process (input.data() + at, left.data(), right.data(), block);
                benchmark::DoNotOptimize (left.data());
            }
        }

        state.SetLabel ("one second of stereo audio, " + std::to_string (state.range (0)) + " s response");
    }
} // namespace

BENCHMARK (convolverPerSecond)->Arg (1)->Arg (5)->Arg (20)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
