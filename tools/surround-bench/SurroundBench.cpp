// Stereo noise through the whole processor into stereo, 5.1, 7.1.4 and 9.1.6, in blocks of 512
// samples at 48 kHz. "audio_s" is seconds of audio rendered per second of processing; the cost
// should grow with the number of pair engines ("pairs") and no faster.
//
// Two more split 7.1.4's cost, with nothing of the surround engine around its pair engines:
// `engineAlone/e` runs only engine e (0 front, 1 centre, 2 LFE, 3 side, 4 rear, 5 top front,
// 6 top rear), `enginesInTurn/k` the first k one after another, each on its own copy of the noise.
// "per_engine_us" against k = 1 shows what k working sets cost beside one; k = 7 against
// `surroundSecond/2` shows what the surround engine and the processor add around the engines.
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

const juce::AudioChannelSet layouts[] { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(),
                                        juce::AudioChannelSet::create7point1point4(),
                                        juce::AudioChannelSet::create9point1point6() };

bool prepareWithOutput (VellarisProcessor& processor, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::stereo());
    buses.outputBuses.add (output);
    if (! processor.setBusesLayout (buses))
        return false;
    processor.prepareToPlay (rate, blockSize);
    return true;
}

juce::AudioBuffer<float> stereoNoise()
{
    juce::Random random (3);
    juce::AudioBuffer<float> source (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    return source;
}

void surroundSecond (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& output = layouts[state.range (0)];

    VellarisProcessor processor;
    if (! prepareWithOutput (processor, output))
    {
        state.SkipWithError ("layout refused");
        return;
    }

    const auto source = stereoNoise();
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

/** Runs engines [first, first + count) of a 7.1.4 processor in turn on the noise. */
void runEnginesOf714 (benchmark::State& state, int first, int count)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VellarisProcessor processor;
    if (! prepareWithOutput (processor, juce::AudioChannelSet::create7point1point4()))
    {
        state.SkipWithError ("layout refused");
        return;
    }

    auto& surround = processor.getSurroundEngine();
    const int end = std::min (first + count, surround.getEngineCount());
    const auto source = stereoNoise();
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        for (int e = first; e < end; ++e)
        {
            buffer.makeCopyOf (source, true);
            surround.getEngine (e).processChunk (buffer);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["per_engine_us"] = benchmark::Counter (1e-6 * (double) state.iterations() * std::max (1, end - first),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineAlone (benchmark::State& state) { runEnginesOf714 (state, (int) state.range (0), 1); }
void enginesInTurn (benchmark::State& state) { runEnginesOf714 (state, 0, (int) state.range (0)); }
} // namespace

BENCHMARK (surroundSecond)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (engineAlone)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (enginesInTurn)->Arg (1)->Arg (2)->Arg (4)->Arg (7)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
