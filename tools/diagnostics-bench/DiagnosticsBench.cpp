// What the diagnostics add to one block on the audio thread (start and end statistics with their
// two peak scans), against a plain copy of the same stereo block of 512 samples.
#include "diagnostics/AudioStatistics.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock (int channels)
{
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    return buffer;
}

void plainCopy (benchmark::State& state)
{
    const auto source = noiseBlock ((int) state.range (0));
    juce::AudioBuffer<float> target (source.getNumChannels(), blockSize);

    for (auto _ : state)
    {
        for (int c = 0; c < source.getNumChannels(); ++c)
            target.copyFrom (c, 0, source, c, 0, blockSize);
        benchmark::DoNotOptimize (target.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

void blockStatistics (benchmark::State& state)
{
    tw::AudioStatistics statistics;
    statistics.notePrepare (48000.0, blockSize);
    const auto buffer = noiseBlock ((int) state.range (0));

    for (auto _ : state)
    {
        const auto start = tw::AudioStatistics::nowTicks();
        statistics.noteBlockStart (buffer, false, nullptr);
        statistics.noteBlockEnd (buffer, start);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (plainCopy)->Arg (2)->Arg (16);
BENCHMARK (blockStatistics)->Arg (2)->Arg (16);
BENCHMARK_MAIN();
