// Parameter jumps must reach the output as ramps and fades, never as steps.
#include "dsp/engine/PairEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

using twdsp::PairEngine;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocks = 120;
constexpr int switchBlock = 60;

using Setter = std::function<void (PairEngine&)>;

/** Runs a 100 Hz sine through an engine; `change` is applied before block `switchBlock`. */
std::vector<float> render (const Setter& setup, const Setter& change)
{
    auto engine = std::make_unique<PairEngine>();
    setup (*engine);
    engine->prepare (rate, blockSize);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < blocks; ++block)
    {
        if (block == switchBlock && change)
            change (*engine);

        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = static_cast<double> (block * blockSize + i) / rate;
            const auto x = static_cast<float> (0.2 * std::sin (2.0 * std::numbers::pi * 100.0 * t));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
        }

        engine->process (buffer);
        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    return out;
}

double largestStep (const std::vector<float>& y, size_t from)
{
    double step = 0.0;
    for (size_t i = from + 1; i < y.size(); ++i)
        step = std::max (step, std::abs (static_cast<double> (y[i]) - y[i - 1]));
    return step;
}

struct Case
{
    const char* name;
    Setter setup;
    Setter change;
    double rampSeconds;
    double slope;        // steepest point of the fade's curve relative to a straight line
    bool passesThroughZero; // the wet fades out and back in instead of crossfading
};
} // namespace

TEST (SmoothChanges, noStepLargerThanTheRampAllows)
{
    const auto none = [] (PairEngine&) {};
    const auto tilted = [] (PairEngine& e) { e.tiltEq = 12.0f; e.mix = 0.0f; };
    const auto shortDecay = [] (PairEngine& e) { e.expanse = 0.05f; e.mix = 1.0f; };
    const auto hardDrive = [] (PairEngine& e) { e.expanse = 0.05f; e.mix = 1.0f; e.drive = 1.0f; e.driveIsTube = true; };

    const Case cases[] {
        { "input gain", none, [] (PairEngine& e) { e.inputGain = 0.5f; }, 0.005, 3.5, false },
        { "output gain", none, [] (PairEngine& e) { e.outputGain = 1.0909f; }, 0.005, 2.0, false },
        { "mix", tilted, [] (PairEngine& e) { e.mix = 1.0f; }, 0.005, std::numbers::pi / 2.0, false },
        { "reverb switch", shortDecay, [] (PairEngine& e) { e.reverbOn = false; }, 0.02, 1.5, false },
        // The reverb is bypassed so that the wet is the sine itself, not a modulated tail whose
        // own steps differ from run to run.
        { "character position", [] (PairEngine& e) { e.mix = 1.0f; e.tiltEq = 6.0f; e.reverbOn = false; },
          [] (PairEngine& e) { e.characterPosition = 0; }, 0.025, 1.5, true },
        { "character switch", hardDrive, [] (PairEngine& e) { e.characterOn = false; }, 0.02, 1.5, false },
        { "character order", hardDrive, [] (PairEngine& e) { e.characterOrder = 5; }, 0.025, 1.5, true },
        { "drive mode", hardDrive, [] (PairEngine& e) { e.driveIsTube = false; }, 0.02, 1.0, false },
        { "drive band", hardDrive, [] (PairEngine& e) { e.driveBand = 1; e.driveFreq = 300.0f; }, 0.02, 1.5, false },
    };

    const size_t switchAt = static_cast<size_t> (switchBlock * blockSize);

    for (const auto& c : cases)
    {
        const auto jumped = render (c.setup, c.change);
        const auto before = render (c.setup, {});
        const auto after = render ([&c] (PairEngine& e) { c.setup (e); c.change (e); }, {});

        double difference = 0.0, level = 0.0;
        for (size_t i = switchAt; i < before.size(); ++i)
        {
            difference = std::max (difference, std::abs (static_cast<double> (before[i]) - after[i]));
            level = std::max ({ level, std::abs (static_cast<double> (before[i])), std::abs (static_cast<double> (after[i])) });
        }

        const double span = c.passesThroughZero ? level : difference;
        const double natural = std::max (largestStep (before, switchAt), largestStep (after, switchAt));
        const double allowed = natural + 1.1 * span * c.slope / (c.rampSeconds * rate) + 1e-6;

        EXPECT_LE (largestStep (jumped, switchAt - 1), allowed) << c.name;
        // A hard switch would break the bound: the test can see a missing ramp.
        EXPECT_GT (span, 2.0 * allowed) << c.name;
    }
}
