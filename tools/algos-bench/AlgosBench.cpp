// Each algorithmic reverb type alone at 48 kHz on noise, voiced and driven as its slot does, with a
// 3 s decay and modulation on.
#include "dsp/core/DecayCalibration.h"
#include "dsp/types/bloom/BloomReverb.h"
#include "dsp/types/chamber/ChamberReverb.h"
#include "dsp/types/hall/HallReverb.h"
#include "dsp/types/plate/PlateReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Every timed iteration processes 512 frames, which at 48 kHz is 512 / 48000 ≈ 10.67 ms of audio.
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

struct NoiseBlock
{
    std::vector<double> left = std::vector<double> (blockSize), right = std::vector<double> (blockSize);
    // A fixed seed makes every run feed the same noise, so timings from different runs compare.
    juce::Random random { 5 };

    void fill()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // nextDouble lies in [0, 1), so subtracting 0.5 gives noise centred on zero in [-0.5,
            // 0.5).
            left[(size_t) i] = random.nextDouble() - 0.5;
            right[(size_t) i] = random.nextDouble() - 0.5;
        }
    }
};

void countAudio (benchmark::State& state)
{
    // The iterations become seconds of audio; for example, 10000 iterations are 10000 × 512 /
    // 48000 ≈ 106.7 s. kIsRate divides this by the elapsed time, so the counter reads seconds of
    // audio per second, and anything above 1 is faster than real time.
    state.counters["audio_s"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

/** Runs a reverb type that works on the slot's double buffers in place. */
template <typename Reverb, typename Params>
void runInDouble (benchmark::State& state, Reverb& reverb, const Params& p)
{
    NoiseBlock block;
    for (auto _ : state)
    {
        // Processing writes its output over the input, so the block is refilled before each call;
        // otherwise each call would take the previous call's output as its input. The refill
        // counts in the timing.
        block.fill();
        reverb.process (block.left.data(), block.right.data(), block.left.data(), block.right.data(), blockSize, p);
        // The output is never used, so this keeps the compiler from removing the processing.
        benchmark::DoNotOptimize (block.left.data());
    }
    countAudio (state);
}

void hall (benchmark::State& state)
{
    // Denormals are flushed for the whole run, as in the slot, so the decaying tail does not fall
    // into slow denormal arithmetic.
    juce::ScopedNoDenormals noDenormals;
    twdsp::HallReverb reverb;
    reverb.tuning.lowDecayBase = 0.7;
    reverb.tuning.highDecayBase = 1.0;
    reverb.tuning.lowpassHz = 20000.0;
    reverb.tuning.lowShelfDb = 0.0;
    reverb.prepare (rate, blockSize);
    twdsp::HallParams p;
    // The decay is the internal value that calibration gives for a 3 s decay, times this type's
    // slot factor.
    p.decay = (float) (1.3 * twdsp::DecayCalibration::internalDecayFor (twdsp::ReverbType::hall, 3.0));
    p.size = 1.55f;
    p.diffusion = 1.29f;
    p.modDepth = 0.5f;
    runInDouble (state, reverb, p);
}

/** Runs a float reverb type as its slot does: the conversion of the slot's double buffers to and
    from float is part of the cost. */
template <typename Reverb, typename Params>
void runThroughFloat (benchmark::State& state, Reverb& reverb, const Params& p)
{
    NoiseBlock block;
    // The float buffers are allocated once, outside the timed loop, so only the conversions are
    // timed.
    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        block.fill();
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = (float) block.left[(size_t) i];
            right[(size_t) i] = (float) block.right[(size_t) i];
        }
        // The float type works in place on the converted buffers, just as the double type does.
        reverb.process (left.data(), right.data(), left.data(), right.data(), blockSize, p);
        for (int i = 0; i < blockSize; ++i)
        {
            block.left[(size_t) i] = left[(size_t) i];
            block.right[(size_t) i] = right[(size_t) i];
        }
        benchmark::DoNotOptimize (block.left.data());
    }
    countAudio (state);
}

void plate (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    twdsp::PlateReverb reverb;
    reverb.tuning.sizeScale = 1.34;
    reverb.tuning.erToneHz = 20000.0;
    reverb.tuning.hfRatio = 0.89;
    reverb.prepare (rate, blockSize);
    twdsp::PlateParams p;
    p.decay = (float) (1.36 * twdsp::DecayCalibration::internalDecayFor (twdsp::ReverbType::plate, 3.0));
    p.size = 0.5f;
    p.diffusion = 1.5f;
    p.damping = -1.55f;
    p.width = 1.4f;
    p.modDepth = 0.5f;
    p.depthScale = 61.0f;
    runThroughFloat (state, reverb, p);
}

void chamber (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto reverb = std::make_unique<twdsp::ChamberReverb>();
    reverb->prepare (rate, blockSize);
    twdsp::ChamberParams p;
    p.decay = (float) (0.7 * twdsp::DecayCalibration::internalDecayFor (twdsp::ReverbType::chamber, 3.0));
    p.diffusion = 1.5f;
    p.modDepth = 0.5f;
    p.modScale = 48.0f;
    runThroughFloat (state, *reverb, p);
}

void bloom (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto reverb = std::make_unique<twdsp::BloomReverb>();
    // Bloom is prepared with only the rate. Its word length, calibration and program are set next,
    // and reset comes after all of them.
    reverb->prepare (rate);
    reverb->setWordLength (12);
    reverb->setCalibrationIndex (4);
    reverb->selectProgram (twdsp::BloomPrograms::bloomIndex);
    reverb->reset();
    twdsp::BloomParams p;
    p.decay = (float) twdsp::DecayCalibration::internalDecayFor (twdsp::ReverbType::bloom, 3.0);
    p.size = 1.0f;
    p.modDepth = 0.5f;
    p.depthScale = 160.0f;
    runInDouble (state, *reverb, p);
}
} // namespace

// Each type runs as its own benchmark, and BENCHMARK_MAIN supplies the program's main.
BENCHMARK (hall);
BENCHMARK (plate);
BENCHMARK (chamber);
BENCHMARK (bloom);
BENCHMARK_MAIN();
