// Cost of reverse playback at 48 kHz, in host blocks of 512, for responses of 1, 5 and 20 s.
// The per-second benchmarks time one second of stereo audio: the time divided by one second is
// the share of one core. The render benchmark times one render on the reverse-job thread.
#include "dsp/reverse/ImpulseRenderer.h"
#include "dsp/reverse/PartitionedConvolver.h"
#include "dsp/reverse/ReverseStage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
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

    juce::AudioBuffer<float> noiseResponse (int length, unsigned seed)
    {
        juce::AudioBuffer<float> response (2, length);
        for (int c = 0; c < 2; ++c)
        {
            const auto n = noise (length, seed + (unsigned) c);
            response.copyFrom (c, 0, n.data(), length);
        }
        return response;
    }

    twdsp::RenderParameters requestOf (int seconds)
    {
        twdsp::RenderParameters request;
        request.renderSeconds = (float) seconds;
        request.coreDecay = (float) seconds;
        return request;
    }

    // The whole Reverse type while it plays: mono sum, convolution and the crossfade over the
    // core's output.
    void reverseStagePerSecond (benchmark::State& state)
    {
        twdsp::ReverseStage stage;
        twdsp::ImpulseRenderer renderer;
        stage.prepare (rate, block);
        renderer.prepare (rate);
        stage.setRenderParameters (true, requestOf ((int) state.range (0)));
        stage.workerStep (renderer, true);

        const auto input = noise ((int) rate, 9u);
        std::vector<double> left ((size_t) rate), right ((size_t) rate), wetLeft (block), wetRight (block);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = input[i];

        for (auto _ : state)
        {
            for (int at = 0; at + block <= (int) rate; at += block)
            {
                stage.process (left.data() + at, right.data() + at, wetLeft.data(), wetRight.data(), block);
                benchmark::DoNotOptimize (wetLeft.data());
            }
        }
    }

    // The convolver alone, steady, and with a response swapped in during every second (the
    // crossfade runs both responses for one largest block).
    void convolverPerSecond (benchmark::State& state, bool swapping)
    {
        const int length = (int) state.range (0) * (int) rate;
        twdsp::PartitionedConvolver conv;
        conv.prepare ((int) (rate * twdsp::ReverseStage::maxRenderSeconds) + 2);
        conv.install (conv.buildSet (noiseResponse (length, 1u)));
        const auto other = noiseResponse (length, 5u);

        const auto input = noise ((int) rate, 9u);
        std::vector<float> left (block), right (block);

        for (auto _ : state)
        {
            if (swapping)
            {
                state.PauseTiming();
                conv.publish (conv.buildSet (other));
                state.ResumeTiming();
            }

            for (int at = 0; at + block <= (int) rate; at += block)
            {
                conv.process (input.data() + at, left.data(), right.data(), block);
                benchmark::DoNotOptimize (left.data());
            }
        }
    }

    void renderOnce (benchmark::State& state)
    {
        twdsp::ImpulseRenderer renderer;
        renderer.prepare (rate);
        const auto request = requestOf ((int) state.range (0));
        juce::AudioBuffer<float> out;

        for (auto _ : state)
            benchmark::DoNotOptimize (renderer.render (request, twdsp::ReverseStage::maxRenderSeconds, out));
    }
} // namespace

BENCHMARK (reverseStagePerSecond)->Arg (1)->Arg (5)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (convolverPerSecond, steady, false)->Arg (1)->Arg (5)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (convolverPerSecond, withSwap, true)->Arg (1)->Arg (5)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (renderOnce)->Arg (1)->Arg (5)->Arg (20)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
