// What the road costs once the input has fallen silent and the tail has ended, against the
// same road ringing on noise; the argument switches the character section (0 off, 1 on).
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setCharacter (VellarisProcessor& processor, bool on)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == "character_on")
            ranged->setValueNotifyingHost (on ? 1.0f : 0.0f);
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

void play (VellarisProcessor& processor, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& buffer, double seconds)
{
    juce::MidiBuffer midi;
    for (int b = 0; b < (int) (seconds * rate / blockSize); ++b)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, blockSize);
        processor.processBlock (buffer, midi);
    }
}

/** A processor that has played a second of noise and, for the silent case, 40 s of silence
    after it; kept across the benchmark's runs so that the warm-up is played once. */
struct WarmProcessor
{
    WarmProcessor (bool characterOn, bool silentAfterTail)
    {
        processor.prepareToPlay (rate, blockSize);
        setCharacter (processor, characterOn);
        silence.clear();
        play (processor, noise, buffer, 1.0);
        if (silentAfterTail)
            play (processor, silence, buffer, 40.0); // past the longest default tail
    }

    juce::ScopedJuceInitialiser_GUI juce;
    VellarisProcessor processor;
    const juce::AudioBuffer<float> noise = noiseBlock();
    juce::AudioBuffer<float> silence { 2, blockSize }, buffer { 2, blockSize };
};

void run (benchmark::State& state, bool silentAfterTail)
{
    static std::map<std::pair<bool, bool>, std::unique_ptr<WarmProcessor>> warm;
    const bool characterOn = state.range (0) != 0;
    auto& slot = warm[{ characterOn, silentAfterTail }];
    if (slot == nullptr)
        slot = std::make_unique<WarmProcessor> (characterOn, silentAfterTail);

    auto& w = *slot;
    const auto& source = silentAfterTail ? w.silence : w.noise;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            w.buffer.copyFrom (c, 0, source, c, 0, blockSize);
        w.processor.processBlock (w.buffer, midi);
        benchmark::DoNotOptimize (w.buffer.getReadPointer (0));
    }
}

void ringing (benchmark::State& state) { run (state, false); }
void silentAfterTail (benchmark::State& state) { run (state, true); }
} // namespace

BENCHMARK (ringing)->Arg (0)->Arg (1);
BENCHMARK (silentAfterTail)->Arg (0)->Arg (1);
