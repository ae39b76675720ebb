// One stereo block of 512 samples at 48 kHz through the whole road, against a plain copy of
// the same buffer; also once per reverb type (the argument is the reverb_type index), and with the
// host's bypass engaged.
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Fixed seed, so every benchmark and every run feeds the same stereo noise, each sample in [-0.25,
// 0.25).
juce::AudioBuffer<float> noiseBlock()
{
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    return buffer;
}

// Baseline: the same two channel copies each processing iteration also makes, so the difference
// between the two is the processor's own cost.
void plainCopy (benchmark::State& state)
{
    const auto source = noiseBlock();
    juce::AudioBuffer<float> target (2, blockSize);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            target.copyFrom (c, 0, source, c, 0, blockSize);
        benchmark::DoNotOptimize (target.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

// A reverbType of -1 keeps the processor's default parameters; bypassed calls the host's bypass
// path instead of processBlock.
void playBlocks (benchmark::State& state, int reverbType, bool bypassed)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VellarisProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    // The plain index goes through convertTo0to1 because setValueNotifyingHost takes the
    // normalised value.
    if (reverbType >= 0)
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "reverb_type")
                ranged->setValueNotifyingHost (ranged->convertTo0to1 ((float) reverbType));

    const auto source = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // The processor writes its output into the buffer, so it is refilled from the source each
        // time to keep every block's input the same noise.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, blockSize);
        if (bypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

void processorBlock (benchmark::State& state)
{
    playBlocks (state, (int) state.range (0), false);
}

void bypassedBlock (benchmark::State& state)
{
    playBlocks (state, -1, true);
}
} // namespace

BENCHMARK (plainCopy);
// -1 times the default reverb type, then 0 to 6 time each type in turn.
BENCHMARK (processorBlock)->Arg (-1)->DenseRange (0, 6);
BENCHMARK (bypassedBlock);
BENCHMARK_MAIN();
