// What the road costs once the input has fallen silent and the tail has died away, against the
// same road playing noise; and a switched-off character section against a running one. Each pair
// runs side by side, alternating in short runs of blocks in one process, and reports its ratio:
//   silenceAgainstPlaying/TYPE/CHARACTER   silent_per_playing (reverb_type index, character_on)
//   characterOffAgainstOn/TYPE             off_per_on (both playing noise)
//   restingBlocks/TYPE/CHARACTER           the resting processor alone, to profile
// Pin it to one core: taskset -c N build/tools/engine-bench/vellaris_engine_bench --benchmark_filter=Against
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <tuple>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRun = 8;

void setParameter (VellarisProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
}

juce::AudioBuffer<float> noiseBlock()
{
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    return buffer;
}

/** A prepared processor of one reverb type and character switch, warmed on noise and, when it
    is to sit in silence, on silence long past the longest default tail. */
struct WarmProcessor
{
    WarmProcessor (int reverbType, bool characterOn, bool silent)
    {
        processor.prepareToPlay (rate, blockSize);
        setParameter (processor, "reverb_type", (float) reverbType);
        setParameter (processor, "character_on", characterOn ? 1.0f : 0.0f);
        silence.clear();
        play (noise, 3.0); // the Reverse type renders its response meanwhile
        if (silent)
            play (silence, 40.0);
        source = silent ? &silence : &noise;
    }

    void play (const juce::AudioBuffer<float>& input, double seconds)
    {
        for (int b = 0; b < (int) (seconds * rate / blockSize); ++b)
            processBlock (input);
    }

    void processBlock (const juce::AudioBuffer<float>& input)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input, c, 0, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    /** Seconds spent on one run of blocks of its own input; kept out of line so that a profiler
        can collect it alone (--toggle-collect='*timeRun*'). */
    [[gnu::noinline]] double timeRun()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerRun; ++b)
            processBlock (*source);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    VellarisProcessor processor;
    juce::MidiBuffer midi;
    const juce::AudioBuffer<float> noise = noiseBlock();
    juce::AudioBuffer<float> silence { 2, blockSize }, buffer { 2, blockSize };
    const juce::AudioBuffer<float>* source = nullptr;
};

/** Kept across the benchmark's repetitions so that each warm-up is played once, and never
    destroyed: static destruction at exit would run after JUCE has shut down. */
WarmProcessor& warm (int reverbType, bool characterOn, bool silent)
{
    static auto& kept = *new std::map<std::tuple<int, bool, bool>, std::unique_ptr<WarmProcessor>>();
    auto& slot = kept[{ reverbType, characterOn, silent }];
    if (slot == nullptr)
        slot = std::make_unique<WarmProcessor> (reverbType, characterOn, silent);
    return *slot;
}

/** Alternates runs of the two and reports the second's cost per the first's. */
void alternate (benchmark::State& state, WarmProcessor& first, WarmProcessor& second, const char* ratioName)
{
    double firstSeconds = 0.0, secondSeconds = 0.0;
    for (auto _ : state)
    {
        firstSeconds += first.timeRun();
        secondSeconds += second.timeRun();
    }
    const auto blocks = (double) state.iterations() * blocksPerRun;
    state.counters["first_us"] = 1e6 * firstSeconds / blocks;
    state.counters["second_us"] = 1e6 * secondSeconds / blocks;
    state.counters[ratioName] = secondSeconds / firstSeconds;
}

void silenceAgainstPlaying (benchmark::State& state)
{
    const auto type = (int) state.range (0);
    const bool characterOn = state.range (1) != 0;
    alternate (state, warm (type, characterOn, false), warm (type, characterOn, true), "silent_per_playing");
}

/** A resting processor alone, for profiling what silence still costs. */
void restingBlocks (benchmark::State& state)
{
    auto& resting = warm ((int) state.range (0), state.range (1) != 0, true);
    for (auto _ : state)
        resting.timeRun();
}

void characterOffAgainstOn (benchmark::State& state)
{
    const auto type = (int) state.range (0);
    alternate (state, warm (type, true, false), warm (type, false, false), "off_per_on");
}
} // namespace

BENCHMARK (silenceAgainstPlaying)->ArgsProduct ({ benchmark::CreateDenseRange (0, 6, 1), { 1, 0 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (characterOffAgainstOn)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (restingBlocks)->ArgsProduct ({ benchmark::CreateDenseRange (0, 6, 1), { 1, 0 } })->Unit (benchmark::kMicrosecond);
