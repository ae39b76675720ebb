/*
 * Checks three small helpers of the reverb types against exact numbers. QuadLfo's oscillators are
 * read through their cosine and sine arrays `c` and `s`: the angle of each (c, s) pair gives its
 * phase, and its length shows whether `step` and `setRate` keep it on the unit circle.
 * ResonanceFilter is judged from its biquad coefficients alone, by evaluating the transfer
 * function on the unit circle, and from its per-channel memories `z1`/`z2` around `design` and
 * `process`. scaledModDepth is checked through a table of inputs and results.
 */
#include "dsp/common/QuadLfo.h"
#include "dsp/common/ResonanceFilter.h"
#include "dsp/types/shared/ScaledModDepth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace twdsp;

namespace
{
constexpr double pi = std::numbers::pi;

// Puts oscillator k at angle zero, (1, 0), and steps once, so the returned angle is that
// oscillator's phase increment per sample, 2π·Hz·ratio/rate. atan2 limits this to (−π, π], which
// is wide enough for every rate tested.
double angleAfterOneStep (QuadLfo& lfo, int k)
{
    lfo.c[k] = 1.0;
    lfo.s[k] = 0.0;
    lfo.step();
    return std::atan2 (lfo.s[k], lfo.c[k]);
}

double magnitudeAt (const ResonanceFilter& f, double hz, double rate)
{
    // Builds e^(−jω) and uses it as z^-1, so num/den is H = (b0 + b1·z^-1 + b2·z^-2) / (1 +
    // a1·z^-1 + a2·z^-2), with a1 and a2 entering with a plus sign. At 0 Hz, z is 1 and the result
    // is |b0+b1+b2| / |1+a1+a2|.
    const auto z = std::polar (1.0, -2.0 * pi * hz / rate); // z^-1
    const auto num = f.b0 + f.b1 * z + f.b2 * z * z;
    const auto den = 1.0 + f.a1 * z + f.a2 * z * z;
    return std::abs (num / den);
}
} // namespace

TEST (QuadLfo, RatesAreClampedAndSpreadOverTheFourOscillators)
{
    struct Case { double requestedHz, effectiveHz; };
    // 15 Hz comes out as 10 Hz, so requests are capped at 10 Hz. −3 Hz comes out as 0 Hz, so
    // negative requests stop the oscillators rather than reverse them.
    const Case cases[] { { 1.0, 1.0 }, { 15.0, 10.0 }, { 10.0, 10.0 }, { -3.0, 0.0 }, { 0.0, 0.0 } };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        QuadLfo lfo;
        lfo.setRate (c.requestedHz, rate);
        // Each oscillator runs at the base rate times its own entry in rateRatios, so one setRate
        // spreads over all of them.
        for (int k = 0; k < QuadLfo::numOscillators; ++k)
            EXPECT_NEAR (angleAfterOneStep (lfo, k), 2.0 * pi * c.effectiveHz * QuadLfo::rateRatios[k] / rate, 1e-15)
                << c.requestedHz << " Hz, oscillator " << k;
    }
}

TEST (QuadLfo, StartsAtItsPhasesAndKeepsTime)
{
    QuadLfo lfo;
    const double phases[] { 0.0, 1.0, -2.5, pi };
    for (int k = 0; k < 4; ++k)
        lfo.phase[k] = phases[k];
    // Oscillator 0 has phase 0, so resetPhases must overwrite these values with exactly (1, 0),
    // not leave them in place.
    lfo.c[0] = 0.3; // leftovers from earlier running
    lfo.s[0] = 0.7;
    lfo.resetPhases();
    EXPECT_EQ (lfo.c[0], 1.0);
    EXPECT_EQ (lfo.s[0], 0.0);
    for (int k = 1; k < 4; ++k)
    {
        EXPECT_DOUBLE_EQ (lfo.c[k], std::cos (phases[k]));
        EXPECT_DOUBLE_EQ (lfo.s[k], std::sin (phases[k]));
    }

    // A minute at 5 Hz and 48 kHz: the rotation keeps phase and length.
    const double rate = 48000.0, hz = 5.0;
    // That is 2,880,000 steps. std::remainder folds the angle error into [−π, π], so only
    // accumulated drift is measured, against 1e-6 rad.
    const int steps = 60 * 48000;
    lfo.setRate (hz, rate);
    for (int i = 0; i < steps; ++i)
        lfo.step();
    for (int k = 0; k < 4; ++k)
    {
        const auto expected = phases[k] + 2.0 * pi * hz * QuadLfo::rateRatios[k] * steps / rate;
        EXPECT_NEAR (std::remainder (std::atan2 (lfo.s[k], lfo.c[k]) - expected, 2.0 * pi), 0.0, 1e-6) << k;
        EXPECT_NEAR (std::hypot (lfo.c[k], lfo.s[k]), 1.0, 1e-9) << k;
    }
}

// (1.5, 2.0) has length 2.5, so normalising gives exactly (0.6, 0.8). The (0, 0) pair has no
// direction to normalise and must come out still zero.
TEST (QuadLfo, SettingTheRateRestoresUnitLengthButLeavesAStoppedVectorAlone)
{
    QuadLfo lfo;
    lfo.c[0] = 1.5;
    lfo.s[0] = 2.0;
    lfo.c[1] = 0.0;
    lfo.s[1] = 0.0;
    lfo.setRate (1.0, 48000.0);
    EXPECT_DOUBLE_EQ (lfo.c[0], 0.6);
    EXPECT_DOUBLE_EQ (lfo.s[0], 0.8);
    EXPECT_EQ (lfo.c[1], 0.0);
    EXPECT_EQ (lfo.s[1], 0.0);
}

TEST (ResonanceFilter, DesignsUnityAtDcAndTheGainAtTheCentre)
{
    struct Case { double hz, q, db, rate; };
    // 40000 Hz at 48 kHz lies above Nyquist, and 0.1 Hz with Q 0.001 lies at the other extreme.
    // The test expects the centre to be limited to between 1 Hz and 0.49·rate, for example 23520
    // Hz here.
    const Case cases[] { { 1000, 1, 6, 48000 },     { 10350.6, 0.1, 0.5, 48000 }, { 3777.8, 0.1, 6, 44100 },
                         { 375, 0.446, 4, 96000 },  { 500, 2, -9, 48000 },        { 15000, 4, 12, 48000 },
                         { 40000, 1, 6, 48000 },    { 0.1, 0.001, 6, 48000 } };
    for (const auto& c : cases)
    {
        ResonanceFilter f;
        f.design (c.hz, c.q, c.db, c.rate);
        ASSERT_TRUE (f.enabled);
        EXPECT_NEAR (magnitudeAt (f, 0.0, c.rate), 1.0, 1e-6) << c.hz << " Hz " << c.db << " dB";
        const double centre = std::clamp (c.hz, 1.0, 0.49 * c.rate);
        // The peak gain is checked only between 20 Hz and 0.3·rate, with a tolerance of 5 % of the
        // requested dB plus 0.05 dB. At 6 dB that is ±0.35 dB.
        if (centre > 20.0 && centre < 0.3 * c.rate)
            EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (f, centre, c.rate)), c.db, 0.05 * std::abs (c.db) + 0.05)
                << c.hz << " Hz " << c.db << " dB";
        // Sweeps upwards in steps of 10 % up to Nyquist, so that no frequency response of these
        // extreme designs divides by zero or overflows.
        for (double hz = 10.0; hz < 0.5 * c.rate; hz *= 1.1)
            EXPECT_TRUE (std::isfinite (magnitudeAt (f, hz, c.rate)));
    }
}

TEST (ResonanceFilter, BoostAndCutOfTheSameSizeAreMirrorImages)
{
    ResonanceFilter boost, cut;
    boost.design (800.0, 1.5, 8.0, 48000.0);
    cut.design (800.0, 1.5, -8.0, 48000.0);
    // Multiplying the two magnitudes and converting to dB should give 0 dB at every frequency,
    // within 0.1 dB. This holds when the cut is the exact inverse of the boost.
    for (double hz = 20.0; hz < 10000.0; hz *= 1.25)
        EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (boost, hz, 48000.0) * magnitudeAt (cut, hz, 48000.0)), 0.0, 0.1) << hz;
}

TEST (ResonanceFilter, ZeroGainDisablesAndEnablingStartsFromClearedMemories)
{
    ResonanceFilter f;
    f.design (1000.0, 1.0, 0.0, 48000.0);
    EXPECT_FALSE (f.enabled);

    f.design (1000.0, 1.0, 6.0, 48000.0);
    ASSERT_TRUE (f.enabled);
    double block[64];
    std::fill (std::begin (block), std::end (block), 1.0);
    // The last argument picks the channel. Channel 1's memories are the ones examined below.
    f.process (block, 64, 1);
    ASSERT_NE (f.z1[1], 0.0);

    // The same inputs again: nothing changes, the memories stay.
    const auto z1 = f.z1[1];
    const auto b0 = f.b0;
    // Identical parameters must leave both the coefficients and the memories untouched, so
    // repeating a design call causes no click.
    f.design (1000.0, 1.0, 6.0, 48000.0);
    EXPECT_EQ (f.z1[1], z1);
    EXPECT_EQ (f.b0, b0);

    // Off and on again: the first output is b0 times the input, from cleared memories.
    f.design (1000.0, 1.0, 0.0, 48000.0);
    EXPECT_FALSE (f.enabled);
    // Turning the filter back on after a 0 dB stage must start it from zeroed memories. With
    // nothing stored, the first output of a unit input is then exactly b0.
    f.design (1000.0, 1.0, 3.0, 48000.0);
    EXPECT_EQ (f.z1[1], 0.0);
    EXPECT_EQ (f.z2[1], 0.0);
    double x = 1.0;
    f.process (&x, 1, 1);
    EXPECT_DOUBLE_EQ (x, f.b0);

    // A change of gain while enabled keeps the memories.
    const auto z1Before = f.z1[1];
    f.design (1000.0, 1.0, 4.0, 48000.0);
    EXPECT_EQ (f.z1[1], z1Before);
}

TEST (ResonanceFilter, ChannelsKeepTheirOwnMemories)
{
    ResonanceFilter f;
    f.design (2000.0, 0.7, 6.0, 48000.0);
    double left[32] {}, right[32] {};
    left[0] = 1.0;
    f.process (left, 32, 0);
    // Channel 0 was fed an impulse and channel 1 silence. Any ringing in channel 1 would show that
    // the memories are shared between channels.
    f.process (right, 32, 1);
    for (double v : right)
        EXPECT_EQ (v, 0.0);
    EXPECT_NE (f.z1[0], 0.0);
}

TEST (ScaledModDepth, ClampsTheAmountAndIgnoresNonPositiveInputs)
{
    struct Case { double amount, scale, rate, reference, expected; };
    // Results follow amount·scale·rate/reference with the amount clamped to [0, 1]: 0.5·80 = 40,
    // an amount of 1.5 counts as 1 and gives 80, and 96 kHz against a 48 kHz reference doubles 40
    // to 80. A negative or NaN amount, and a non-positive scale or reference, all give 0.
    const Case cases[] { { 0.5, 80, 48000, 48000, 40 }, { 1.5, 80, 48000, 48000, 80 }, { 0.5, 80, 96000, 48000, 80 },
                         { -0.2, 80, 48000, 48000, 0 }, { 0.5, 0, 48000, 48000, 0 },   { 0.5, -10, 48000, 48000, 0 },
                         { 0.5, 80, 48000, 0, 0 },       { 0.5, 80, 48000, -1, 0 },    { std::nan (""), 80, 48000, 48000, 0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (scaledModDepth (c.amount, c.scale, c.rate, c.reference), c.expected)
            << c.amount << " " << c.scale << " " << c.rate << " " << c.reference;
}
