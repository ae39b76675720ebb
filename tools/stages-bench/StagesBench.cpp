// Each chain stage on blocks of 512 stereo samples at 48 kHz, and the whole pair engine with
// every stage on beside its defaults. The "per_sample" counter is the time per stereo sample.
#include "dsp/engine/PairEngine.h"
#include "dsp/stages/character/DerezStage.h"
#include "dsp/stages/character/DriveBandSplit.h"
#include "dsp/stages/character/NubriaLevelMatch.h"
#include "dsp/stages/character/NubriaStage.h"
#include "dsp/stages/character/TapeDrive.h"
#include "dsp/stages/character/TubeDrive.h"
#include "dsp/stages/character/WowDelay.h"
#include "dsp/stages/HighLowPassFilters.h"
#include "dsp/stages/OctaveShifter.h"
#include "dsp/stages/PairPositioner.h"
#include "dsp/stages/PreDelay.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace twdsp;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The source channels hold the noise and never change; left and right are the working copies that
// a stage overwrites in place.
struct StereoBlock
{
    std::vector<double> source[2], left, right;

    StereoBlock()
    {
        // Seed 3 gives every block the same noise, between -0.3 and 0.3.
        std::mt19937 generator (3);
        std::uniform_real_distribution<double> dist (-0.3, 0.3);
        for (auto& s : source)
        {
            s.resize (blockSize);
            for (auto& v : s)
                v = dist (generator);
        }
        left = source[0];
        right = source[1];
    }

    // Each stage then sees the same input every iteration rather than its own earlier output,
    // whose level could drift.
    void refill()
    {
        left = source[0];
        right = source[1];
    }
};

// kIsIterationInvariantRate multiplies 512 by the iteration count and divides by the time, and
// kInvert turns the result into seconds per sample. For example, 512 samples in 5.12 µs gives 10
// ns per sample.
void perSample (benchmark::State& state)
{
    state.counters["per_sample"] =
        benchmark::Counter ((double) blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Runs a stage on a fresh copy of the same noise block each iteration. */
void runStage (benchmark::State& state, const std::function<void (double*, double*, int)>& stage)
{
    StereoBlock block;
    for (auto _ : state)
    {
        // The refill is timed together with the stage; copyOnly measures that cost alone.
        block.refill();
        stage (block.left.data(), block.right.data(), blockSize);
        benchmark::DoNotOptimize (block.left.data());
        // Forces the stage's writes to memory, so that the compiler cannot drop them.
        benchmark::ClobberMemory();
    }
    perSample (state);
}

void copyOnly (benchmark::State& state)
{
    // The empty stage leaves only the refill, a baseline to subtract from the other stages.
    runStage (state, [] (double*, double*, int) {});
}

void preDelay (benchmark::State& state)
{
    PreDelay stage;
    stage.prepare (rate);
    // Reset and process use the same 250 ms, so the delay time never moves while it is timed.
    stage.reset (250.0f);
    runStage (state, [&] (double* l, double* r, int n) { stage.process (l, r, n, 250.0f); });
}

void filters (benchmark::State& state)
{
    HighLowPassFilters stage;
    stage.setFrequencies (rate, 200.0f, 6000.0f);
    runStage (state, [&] (double* l, double* r, int n) { stage.process (l, r, n); });
}

void octaveShifter (benchmark::State& state)
{
    // A nonzero argument times the upward octave alone, and zero the downward one alone.
    const bool up = state.range (0) != 0;
    auto stage = std::make_unique<OctaveShifter>();
    // The synthesis flags are set before prepare, and the gains after it.
    stage->synthesizeUp = up;
    stage->synthesizeDown = ! up;
    stage->prepare (rate);
    stage->ascendGain = stage->descendGain = 0.5f;
    std::vector<double> outLeft (blockSize), outRight (blockSize);
    // The stage writes into separate output buffers; the refilled left and right blocks are only
    // its input.
    runStage (state, [&] (double* l, double* r, int n) { stage->process (l, r, outLeft.data(), outRight.data(), n); });
}

void driveBandSplit (benchmark::State& state)
{
    DriveBandSplit stage;
    stage.prepare (rate, blockSize);
    runStage (state, [&] (double* l, double* r, int n) {
        // Both the split and adding the rest back are timed, as one band-pass band around 800 Hz.
        stage.split (l, r, n, DriveBandSplit::bandPass, 1, 800.0f);
        stage.addRest (l, r, n, 1.0, 1.0, 4);
    });
}

void tapeDrive (benchmark::State& state)
{
    TapeDrive stage;
    stage.prepare (rate);
    runStage (state, [&] (double* l, double* r, int n) {
        // setDrive runs on every block, so its cost is counted too.
        stage.setDrive (0.5f, 0.5f);
        stage.process (l, r, n);
    });
}

void tubeDrive (benchmark::State& state)
{
    TubeDrive stage;
    stage.prepare (rate, blockSize);
    // The argument is a percentage: 20 gives a drive of 0.2, and 100 gives 1.0.
    const auto drive = (float) state.range (0) / 100.0f;
    runStage (state, [&] (double* l, double* r, int n) {
        stage.setDrive (drive);
        stage.process (l, r, n);
    });
}

void nubriaStage (benchmark::State& state)
{
    auto stage = std::make_unique<NubriaStage>();
    NubriaLevelMatch match;
    stage->prepare (rate, blockSize);
    match.prepare (rate, blockSize);
    stage->setControls (1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
    runStage (state, [&] (double* l, double* r, int n) {
        // The level match measures the input before the stage runs and corrects its output
        // afterwards, so all three calls are timed in that order.
        match.measureInput (l, r, n);
        stage->process (l, r, n);
        match.matchOutput (l, r, n);
    });
}

void wowDelay (benchmark::State& state)
{
    WowDelay stage;
    stage.prepare (rate);
    stage.setControls (0.085184, 1.0, 1.0);
    runStage (state, [&] (double* l, double* r, int n) { stage.process (l, r, n); });
}

void derez (benchmark::State& state)
{
    DerezStage stage;
    stage.prepare (rate);
    runStage (state, [&] (double* l, double* r, int n) { stage.process (l, r, n, 0.7f, 0.7f); });
}

void positioner (benchmark::State& state)
{
    // Constructed with true and run with a position of 0.5.
    PairPositioner stage (true);
    runStage (state, [&] (double* l, double* r, int n) { stage.process (l, r, n, 0.5, rate); });
}

void pairEngine (benchmark::State& state)
{
    // With argument 0 the engine keeps its defaults; with 1 every field below is set before
    // prepare.
    auto engine = std::make_unique<PairEngine>();

    if (state.range (0) != 0)
    {
        engine->predelayMs = 120.0f;
        engine->hpfFreq = 80.0f;
        engine->lpfFreq = 9000.0f;
        engine->ascend = 0.5f;
        engine->descend = 0.5f;
        engine->shimmer = 0.4f;
        engine->drive = 0.6f;
        engine->driveIsTube = true;
        engine->driveBand = 2;
        engine->nubria = 1.0f;
        engine->derez = 0.5f;
        engine->characterPosition = 1;
        engine->wetPositionX = 0.3;
        engine->sourcePositionX = -0.3;
        engine->mix = 0.5f;
    }
    engine->prepare (rate, blockSize);

    StereoBlock block;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        // Skips StereoBlock's refill and converts the noise to float in the buffer itself, inside
        // the timed loop.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, (float) block.source[c][(size_t) i]);
        engine->process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    perSample (state);
}
} // namespace

BENCHMARK (copyOnly);
BENCHMARK (preDelay);
BENCHMARK (filters);
// Argument 1 times the upward octave and 0 the downward one.
BENCHMARK (octaveShifter)->Arg (1)->Arg (0)->ArgName ("up");
BENCHMARK (driveBandSplit);
BENCHMARK (tapeDrive);
BENCHMARK (tubeDrive)->Arg (20)->Arg (100)->ArgName ("drive_percent");
BENCHMARK (nubriaStage);
BENCHMARK (wowDelay);
BENCHMARK (derez);
BENCHMARK (positioner);
BENCHMARK (pairEngine)->Arg (0)->Arg (1)->ArgName ("every_stage_on");
BENCHMARK_MAIN();
