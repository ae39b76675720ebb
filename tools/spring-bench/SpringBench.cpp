// The left and right spring waveguides at the internal rate of a 48 kHz host, for dispersion
// amounts (size) 0, 1 (the default), 3 and 5, with and without modulated end reads; and the whole
// Spring type (resampling, chirp path, equaliser) at 48 and 96 kHz.
#include "dsp/types/spring/SpringModel.h"
#include "dsp/types/spring/SpringReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// The host rate sets only the "audio_s" counter; the waveguides themselves run at the internal
// rate.
constexpr double hostRate = 48000.0;
constexpr double internalRate = 24000.0;
constexpr int hostBlock = 512;
// 512 host samples at 48 kHz last as long as 256 samples at 24 kHz, so each iteration covers the
// same stretch of audio as one host block.
constexpr int internalBlock = hostBlock / 2;

void waveguides (benchmark::State& state)
{
    // Flushes denormals for this benchmark's scope, so that near-silent tails in the waveguides do
    // not slow down the timing.
    juce::ScopedNoDenormals noDenormals;
    const auto size = (double) state.range (0);
    const bool modulated = state.range (1) != 0;

    auto left = std::make_unique<twdsp::SpringModel>(), right = std::make_unique<twdsp::SpringModel>();
    // The two sides take the same base values scaled in opposite directions: 30.3 becomes about
    // 29.79 on the left and 30.81 on the right.
    left->prepare (internalRate, twdsp::SpringModelDescriptor::left, { 30.3 * (1.0 - 0.01694), 38.5 * (1.0 - 0.01089), 2.0, 0.4 });
    right->prepare (internalRate, twdsp::SpringModelDescriptor::right, { 30.3 * (1.0 + 0.01694), 38.5 * (1.0 + 0.01089), 2.0, 0.4 });

    // A fixed seed gives every run the same noise.
    std::minstd_rand random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> inL (internalBlock), inR (internalBlock), outL (internalBlock), outR (internalBlock);
    double phase = 0.0;

    for (auto _ : state)
    {
        // Update runs once per block inside the timed loop, so its cost is counted with the
        // samples; only size varies between cases.
        left->update (2.0, 1.0, size, 1.0, 1.0, 1.0);
        right->update (2.0, 1.0, size, 1.0, 1.0, 1.0);
        // The noise is generated inside the timed loop, so its cost is part of the result.
        for (int i = 0; i < internalBlock; ++i)
        {
            inL[(size_t) i] = noise (random);
            inR[(size_t) i] = noise (random);
        }
        for (int i = 0; i < internalBlock; ++i)
        {
            float modA = 0.0f, modB = 0.0f;
            if (modulated)
            {
                // The phase steps by 2π·0.5/24000 per sample, a 0.5 Hz sweep. Each modulation runs
                // from 0 to 16, and sine against cosine keeps the two a quarter cycle apart.
                phase += 2.0 * std::numbers::pi * 0.5 / internalRate;
                modA = (float) (8.0 * (1.0 + std::sin (phase)));
                modB = (float) (8.0 * (1.0 + std::cos (phase)));
            }
            left->processSample (inL[(size_t) i], outL[(size_t) i], modA, modB);
            // The right side takes the two modulations swapped.
            right->processSample (inR[(size_t) i], outR[(size_t) i], modB, modA);
        }
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
    // Each iteration counts as 512/48000 ≈ 10.7 ms of audio. kIsRate divides the total by the
    // elapsed time, which gives seconds of audio per second of processing.
    state.counters["audio_s"] = benchmark::Counter ((double) state.iterations() * hostBlock / hostRate, benchmark::Counter::kIsRate);
}

void springType (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto rate = (double) state.range (0);
    auto spring = std::make_unique<twdsp::SpringReverb>();
    // Prepared for host blocks of 512, the size that every process call below passes.
    spring->prepare (rate, hostBlock);
    twdsp::SpringParams params;
    params.size = (float) state.range (1);
    params.modDepth = 0.5f;
    // Modulation depth and scale stay fixed across cases, so only the rate and size differ.
    params.modScale = 20.0f;

    std::minstd_rand random (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> left (hostBlock), right (hostBlock);
    for (auto _ : state)
    {
        for (int i = 0; i < hostBlock; ++i)
        {
            left[(size_t) i] = noise (random);
            right[(size_t) i] = noise (random);
        }
        // Processes in place; the buffers are refilled with noise before each call.
        spring->process (left.data(), right.data(), hostBlock, params);
        benchmark::DoNotOptimize (left.data());
    }
    // Uses the case's own rate, so at 96 kHz each block counts as only 512/96000 ≈ 5.3 ms of
    // audio.
    state.counters["audio_s"] = benchmark::Counter ((double) state.iterations() * hostBlock / rate, benchmark::Counter::kIsRate);
}
} // namespace

// Size 5 is run only at 48 kHz, beside the two rates at the default size.
BENCHMARK (springType)->ArgNames ({ "rate", "size" })->Args ({ 48000, 1 })->Args ({ 96000, 1 })->Args ({ 48000, 5 });
// Modulation is off only for sizes 0 and 1, so size 1 gives a direct comparison with and without
// it.
BENCHMARK (waveguides)->ArgNames ({ "size", "mod" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Args ({ 3, 1 })->Args ({ 5, 1 });

BENCHMARK_MAIN();
