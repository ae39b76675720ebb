// Resting stages move their generators on in cheaper ways than playing does: phase accumulators by
// whole runs of steps at once, the Hall's wander in wide registers with its oscillators in the same
// loop. The wake must find every state where step after step would have left it, bit for bit.
#include "dsp/common/WrappedPhase.h"
#include "dsp/types/hall/HallLineBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace
{
struct PhaseCase
{
    const char* name;
    double phase, step, period;
    int steps;
};

double stepByStep (double phase, double step, double period, int steps)
{
    for (int i = 0; i < steps; ++i)
        phase = twdsp::stepWrappedPhase (phase, step, period);
    return phase;
}

constexpr double twoPi = 2.0 * std::numbers::pi;

const PhaseCase phaseCases[] {
    { "slow, within one range", 0.6, 0.1 * 0.89 / 48000.0, 1.0, 512 },
    { "across ranges from zero", 0.0, 3e-7, 1.0, 200000 },
    { "across the period", 0.9999, 1e-5, 1.0, 4096 },
    { "many wraps", 0.3, 0.013, 1.0, 100000 },
    { "a period of two pi, started past it", 9.1, 4.0 * 2.8 * twoPi / 44100.0, twoPi, 300000 },
    // The step lies halfway between two units of the phase's range: rounding follows the last bit.
    { "ties", 0.75, 3.0 * 0x1p-54, 1.0, 5000 },
    { "a step under half a unit", 0.7, 0x1p-56, 1.0, 1000 },
    { "a tiny phase", 1e-300, 1e-290, 1.0, 1000 },
};
} // namespace

TEST (RestSteps, RunsOfPhaseStepsLeaveWhatStepAfterStepLeaves)
{
    for (const auto& c : phaseCases)
    {
        // In pieces of every length, as chunks of any size would ask.
        double jumped = c.phase;
        for (int done = 0, piece = 1; done < c.steps; done += piece, piece = piece * 3 % 1031 + 1)
            jumped = twdsp::advanceWrappedPhase (jumped, c.step, c.period, std::min (piece, c.steps - done));

        EXPECT_EQ (jumped, stepByStep (c.phase, c.step, c.period, c.steps)) << c.name;
    }

    std::mt19937_64 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int trial = 0; trial < 2000; ++trial)
    {
        const double period = trial % 2 == 0 ? 1.0 : twoPi;
        const double phase = unit (random) * period;
        const double step = std::pow (10.0, -7.0 + 6.0 * unit (random)) * period;
        const int steps = 1 + (int) (unit (random) * 3000.0);
        EXPECT_EQ (twdsp::advanceWrappedPhase (phase, step, period, steps), stepByStep (phase, step, period, steps))
            << phase << " + " << steps << " x " << step;
    }
}

TEST (RestSteps, TheHallsWanderAtRestMovesAsPlayingMovesIt)
{
    using twdsp::HallLineBank;
    HallLineBank resting;
    resting.allocate (2048);
    resting.seedWanders (0x5EEDu);
    auto playing = resting;

    HallLineBank::Settings s;
    s.wanderDepth = 2.0;
    s.wanderSmoothing = 0.003;
    s.wanderInterval = 41;
    s.maxDelay = (double) (resting.ringMask() - 3);

    twdsp::QuadLfo restingLfo, playingLfo;
    restingLfo.setRate (0.7, 48000.0);
    playingLfo.setRate (0.7, 48000.0);

    // Pieces of uneven lengths, so that target changes fall at a piece's first and last samples.
    for (int piece : { 1, 40, 41, 512, 3, 997, 82, 2048 })
    {
        resting.idle (s, piece, restingLfo);
        for (int i = 0; i < piece; ++i)
        {
            HallLineBank::Frame f;
            f.lfoCos = playingLfo.c;
            f.lfoSin = playingLfo.s;
            playing.stepSse2 (s, f);
            playingLfo.step();
        }
    }

    EXPECT_EQ (std::memcmp (resting.smooth1, playing.smooth1, sizeof (resting.smooth1)), 0);
    EXPECT_EQ (std::memcmp (resting.smooth2, playing.smooth2, sizeof (resting.smooth2)), 0);
    EXPECT_EQ (std::memcmp (resting.wanderTarget, playing.wanderTarget, sizeof (resting.wanderTarget)), 0);
    EXPECT_EQ (resting.wanderCountdown, playing.wanderCountdown);
    EXPECT_EQ (std::memcmp (restingLfo.c, playingLfo.c, sizeof (restingLfo.c)), 0);
    EXPECT_EQ (std::memcmp (restingLfo.s, playingLfo.s, sizeof (restingLfo.s)), 0);
}
