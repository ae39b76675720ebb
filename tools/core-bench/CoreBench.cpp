// The NUBRIA core alone (48 and 96 kHz), the whole default chain of one pair engine and of the
// processor, and a core's block cost in the ten seconds after 0, 10 or 60 s of silence that follow
// a loud second.
#include "dsp/core/CoreCalibration.h"
#include "dsp/core/ReverbCoreHost.h"
#include "dsp/engine/PairEngine.h"
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

void fillNoise (std::vector<double>& left, std::vector<double>& right, juce::Random& random, double level)
{
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = level * (random.nextDouble() - 0.5);
        right[i] = level * (random.nextDouble() - 0.5);
    }
}

void countAudio (benchmark::State& state, double rate)
{
    state.counters["audio_s"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

// The engine's defaults: expanse 3.2 s, dimension 1, diffusion 1, damping 0.5, modulation 1 at 0.1 Hz.
void prepareDefaultCore (twdsp::ReverbCoreHost& host, double rate)
{
    host.prepare (rate, blockSize);
    const float decay = twdsp::calibratedCoreDecay (3.2f, 1.0f, 1.0f);
    host.setParameters (decay, 1.0f, 0.5f, 1.0f, 1.0f, 0.1f, nullptr, nullptr);
}

void coreAlone (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    twdsp::ReverbCoreHost host;
    prepareDefaultCore (host, rate);
    juce::Random random (5);
    std::vector<double> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        fillNoise (left, right, random, 0.5);
        host.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    countAudio (state, rate);
}

void coreAfterTail (benchmark::State& state)
{
    const double rate = 48000.0;
    twdsp::ReverbCoreHost host;
    prepareDefaultCore (host, rate);
    juce::Random random (5);
    std::vector<double> left (blockSize), right (blockSize);
    for (int b = 0; b < (int) rate / blockSize; ++b)
    {
        fillNoise (left, right, random, 1.0);
        host.process (left.data(), right.data(), blockSize);
    }
    const auto silentBlocks = (int) (state.range (0) * rate / blockSize);
    for (int b = 0; b < silentBlocks; ++b)
    {
        fillNoise (left, right, random, 0.0);
        host.process (left.data(), right.data(), blockSize);
    }
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        host.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
    }
    countAudio (state, rate);
}

void pairEngineDefaultChain (benchmark::State& state)
{
    const double rate = 48000.0;
    auto engine = std::make_unique<twdsp::PairEngine>();
    engine->prepare (rate, blockSize);
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
        engine->process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudio (state, rate);
}

void processorDefaultChain (benchmark::State& state)
{
    const double rate = 48000.0;
    juce::ScopedJuceInitialiser_GUI juce;
    VellarisProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    juce::Random random (9);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countAudio (state, rate);
}
} // namespace

BENCHMARK (coreAlone)->Arg (48000)->Arg (96000);
// Each run times the ten seconds of silent blocks that start 0, 10 or 60 s after the tail's source
// stopped (the expanse is 3.2 s, so the tail is still ringing in the first window).
BENCHMARK (coreAfterTail)->Arg (0)->Arg (10)->Arg (60)->Iterations (10 * 48000 / blockSize);
BENCHMARK (pairEngineDefaultChain);
BENCHMARK (processorDefaultChain);
BENCHMARK_MAIN();
