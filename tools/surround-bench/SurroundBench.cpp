// Stereo noise through the whole processor into stereo, 5.1, 7.1.4 and 9.1.6, in blocks of 512
// samples at 48 kHz. "audio_s" is seconds of audio rendered per second of processing; the cost
// should grow with the number of pair engines ("pairs") and no faster.
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

const juce::AudioChannelSet layouts[] { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(),
                                        juce::AudioChannelSet::create7point1point4(),
                                        juce::AudioChannelSet::create9point1point6() };

void surroundSecond (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& output = layouts[state.range (0)];

    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::stereo());
    buses.outputBuses.add (output);
    if (! processor.setBusesLayout (buses))
    {
        state.SkipWithError ("layout refused");
        return;
    }
    processor.prepareToPlay (rate, blockSize);

    juce::Random random (3);
    juce::AudioBuffer<float> source (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

    juce::AudioBuffer<float> buffer (output.size(), blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (output.getDescription().toStdString());
    state.counters["pairs"] = processor.getSurroundEngine().getEngineCount();
    state.counters["audio_s"] = benchmark::Counter (double (state.iterations()) * blockSize / rate,
                                                    benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (surroundSecond)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
