/*
 * Renders impulses and noise through a PlateReverb set up the way its slot sets it up, then checks
 * the results: decay time, how the bands decay, tail density, modulation, width, line and
 * input-tap gains, tap generation, the level curve, the silence after a tail, behaviour at extreme
 * parameters and the silence before prepare. PreparedPlate applies the tuning and phases before
 * prepare, in that order. Its run method feeds the shared double-precision render helper through
 * float buffers that are processed in place. slotParams turns a requested RT60 into the plate's
 * own decay value. Tests that read gains or taps first run a short silent block with the
 * parameters under test.
 */
#include "dsp/core/DecayCalibration.h"
#include "dsp/types/plate/PlateReverb.h"
#include "ReverbTypeRendering.h"

#include <gtest/gtest.h>

#include <set>

using namespace algos_test;
using twdsp::PlateParams;
using twdsp::PlateReverb;

namespace
{
constexpr auto plateType = twdsp::ReverbType::plate;

// The Plate as its slot voices and drives it.
void voiceAsInTheSlot (PlateReverb& plate)
{
    plate.tuning.sizeScale = 1.34;
    // The linear level is 0.2 × 10^(-21.1/20) ≈ 0.2 × 0.0881 ≈ 0.0176.
    plate.tuning.erLevel = 0.2 * std::pow (10.0, -21.1 / 20.0);
    plate.tuning.erToneHz = 20000.0;
    plate.tuning.hfRatio = 0.89;
}

// The decay is scaled by 1.36 on top of the calibrated internal decay. Damping, width and
// modulation stay fixed, so the cases differ only in RT60, size and diffusion.
PlateParams slotParams (double rt60, double size = 0.5, double diffusion = 1.5)
{
    PlateParams p;
    p.decay = (float) (1.36 * twdsp::DecayCalibration::internalDecayFor (plateType, rt60));
    p.size = (float) size;
    p.diffusion = (float) diffusion;
    p.damping = -1.55f;
    p.width = 1.4f;
    p.modDepth = 0.5f;
    p.modRate = 0.5f;
    p.depthScale = 61.0f;
    return p;
}

struct PreparedPlate
{
    PlateReverb plate;

    // The tuning and oscillator phases are set before prepare. Tests that change the tuning
    // afterwards do so before the first process call.
    explicit PreparedPlate (double rate = 48000.0, const double (&angles)[4] = { 0.0, 0.7, 1.9, 4.1 })
    {
        voiceAsInTheSlot (plate);
        plate.setPhases (angles);
        plate.prepare (rate, renderBlock);
    }

    // l and r hold only renderBlock samples, so this relies on render never handing over a block
    // longer than renderBlock.
    Channels run (const Channels& input, const PlateParams& p)
    {
        std::vector<float> l ((size_t) renderBlock), r ((size_t) renderBlock);
        return render (input, [&] (const double* inL, const double* inR, double* outL, double* outR, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i] = (float) inL[i];
                r[(size_t) i] = (float) inR[i];
            }
            // The same buffers serve as input and output. The width test further down checks that
            // separate output buffers give identical samples.
            plate.process (l.data(), r.data(), l.data(), r.data(), n, p);
            for (int i = 0; i < n; ++i)
            {
                outL[i] = l[(size_t) i];
                outR[i] = r[(size_t) i];
            }
        });
    }
};

// Each case gets a fresh plate at that case's rate, so no case hears another's tail.
Channels renderPlateImpulse (const DecayCase& c, double seconds)
{
    PreparedPlate plate (c.rate);
    return plate.run (impulse (seconds, c.rate), slotParams (c.rt60, c.size, c.diffusion));
}
} // namespace

TEST (PlateReverb, RingsForTheRequestedReverberationTime)
{
    // Each case is {rt60, size, diffusion, rate}. Together they cover 44.1 and 96 kHz, sizes from
    // 0.25 to 2.5 and zero diffusion.
    expectRequestedRt60 ({ { 0.6, 0.5, 1.5, 48000 }, { 1.5, 1.0, 0.75, 48000 }, { 3.0, 0.5, 1.5, 44100 },
                           { 5.0, 2.5, 1.5, 48000 }, { 2.0, 0.25, 0.0, 96000 } },
                         renderPlateImpulse, 0.1);
}

// The longer check over the slot's sizes (dimension 0.5, 1, 2 and 5) and diffusions:
// build/tests/algos/vellaris_algos_tests --gtest_also_run_disabled_tests --gtest_filter='*DecaySweep*'
TEST (PlateReverb, DISABLED_DecaySweep)
{
    // Four sizes times three diffusions gives 12 cases, checked with the tighter 0.08 tolerance.
    expectRequestedRt60 (decaySweep ({ 0.25, 0.5, 1.0, 2.5 }, { 0.0, 0.75, 1.5 }), renderPlateImpulse, 0.08, true);
}

// share is the 8 kHz RT60 divided by the 500 Hz RT60. At hfRatio 1 it must stay within 0.85–1.15,
// and at 0.5 within 0.3–0.85.
TEST (PlateReverb, HighsDecayByTheirRatio)
{
    const double rate = 48000.0;
    struct Case { double hfRatio, lowestShare, highestShare; };
    const Case cases[] { { 1.0, 0.85, 1.15 }, { 0.5, 0.3, 0.85 } };
    for (const auto& c : cases)
    {
        PreparedPlate plate;
        plate.plate.tuning.hfRatio = c.hfRatio;
        const auto out = plate.run (impulse (3.0, rate), slotParams (2.5));
        const auto share = bandRt60 (out, rate, 8000.0) / bandRt60 (out, rate, 500.0);
        EXPECT_GT (share, c.lowestShare) << c.hfRatio;
        EXPECT_LT (share, c.highestShare) << c.hfRatio;
    }
}

TEST (PlateReverb, TailBecomesDenseSoon)
{
    const double rate = 48000.0;
    PreparedPlate plate;
    const auto out = plate.run (impulse (0.5, rate), slotParams (2.0));
    // A 20 ms window is 960 samples at 48 kHz. The plate must be dense from 0.15 s, earlier than
    // the hall's 0.25 s.
    const auto window = (size_t) (0.02 * rate);
    for (const double at : { 0.15, 0.25, 0.4 })
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (echoDensity (out[(size_t) c], (size_t) (at * rate), window), 0.7) << at << " s, channel " << c;
}

TEST (PlateReverb, ModulationAloneMovesTheLines)
{
    // Without depth, neither the oscillators' phases nor their rate change anything.
    const double rate = 48000.0;
    const auto input = impulse (0.6, rate);
    struct Case { float depth; bool same; };
    for (const auto& c : { Case { 0.0f, true }, Case { 1.0f, false } })
    {
        auto p = slotParams (1.0);
        p.modDepth = c.depth;
        // a has all phases at zero and modRate 0.5, while b has phases 1–4 and modRate 7. At zero
        // depth they must match bit for bit, and at depth 1 they must differ.
        PreparedPlate a (rate, { 0.0, 0.0, 0.0, 0.0 }), b (rate, { 1.0, 2.0, 3.0, 4.0 });
        const auto outA = a.run (input, p);
        // This is changed only after a has run, so only b sees the faster rate.
        p.modRate = 7.0f;
        const auto outB = b.run (input, p);
        EXPECT_EQ (outA == outB, c.same) << c.depth;
    }
}

TEST (PlateReverb, WidthZeroIsMonoAndInPlaceMatchesSeparateBuffers)
{
    const double rate = 48000.0;
    auto p = slotParams (1.0);
    p.width = 0.0f;
    PreparedPlate mono;
    const auto out = mono.run (noise (0.3, rate, 0.5), p);
    EXPECT_EQ (out[0], out[1]);
    // A non-zero peak rules out two equal channels that are merely silent.
    EXPECT_GT (peak (out), 1e-3);

    // The test's runner works in place; separate output buffers give the same.
    p.width = 1.4f;
    PreparedPlate inPlace, apart;
    const auto input = noise (0.1, rate, 0.5);
    const auto expected = inPlace.run (input, p);
    std::vector<float> l (input[0].begin(), input[0].end()), r (input[1].begin(), input[1].end());
    std::vector<float> ol (l.size()), orr (r.size());
    // The comparison below is exact, and flushing denormals changes tiny values, so this run
    // flushes them as well.
    juce::ScopedNoDenormals noDenormals;
    for (size_t start = 0; start < l.size(); start += renderBlock)
    {
        // 0.1 s is 4800 samples. The last block takes whatever remains, so it can be shorter than
        // renderBlock.
        const auto n = (int) std::min<size_t> (renderBlock, l.size() - start);
        apart.plate.process (l.data() + start, r.data() + start, ol.data() + start, orr.data() + start, n, p);
    }
    for (size_t i = 0; i < l.size(); ++i)
    {
        // Widening a float to double is exact, so the float output can equal the runner's double
        // output.
        ASSERT_EQ ((double) ol[i], expected[0][i]) << i;
        ASSERT_EQ ((double) orr[i], expected[1][i]) << i;
    }
}

TEST (PlateReverb, LineOutputsAreSeparatedBetweenTheSides)
{
    struct Case { double separationDb, near, far; };
    // Each case is {separationDb, near, far}. At 4.17 dB: 1.2026² + 0.7441² ≈ 1.4462 + 0.5537 ≈ 2,
    // and 20·log10(1.2026/0.7441) ≈ 4.17. Zero and negative separation both give equal sides.
    const Case cases[] { { 4.17, 1.2026, 0.7441 }, { 0.0, 1.0, 1.0 }, { -6.0, 1.0, 1.0 } };
    for (const auto& c : cases)
    {
        PreparedPlate plate;
        plate.plate.tuning.separationDb = c.separationDb;
        plate.run (impulse (0.01, 48000.0, 0.0, 0.0), slotParams (1.0));
        double leftEnergy[2] {}, rightEnergy[2] {};
        for (int k = 0; k < PlateReverb::numLines; ++k)
        {
            leftEnergy[k / 8] += std::pow (plate.plate.getLineOutputGain (0, k), 2.0);
            rightEnergy[k / 8] += std::pow (plate.plate.getLineOutputGain (1, k), 2.0);
        }
        // Lines 0..7 lean left, 8..15 right; each side keeps unit total power.
        EXPECT_NEAR (std::sqrt (leftEnergy[0] * 2.0), c.near, 1e-4) << c.separationDb;
        EXPECT_NEAR (std::sqrt (leftEnergy[1] * 2.0), c.far, 1e-4) << c.separationDb;
        EXPECT_NEAR (std::sqrt (rightEnergy[1] * 2.0), c.near, 1e-4) << c.separationDb;
        EXPECT_NEAR (leftEnergy[0] + leftEnergy[1], 1.0, 1e-6) << c.separationDb;
        EXPECT_NEAR (rightEnergy[0] + rightEnergy[1], 1.0, 1e-6) << c.separationDb;
    }
}

TEST (PlateReverb, InputTapsShareTheEnergyOfTheOnset)
{
    // The energy each input tap stands for, undone of its decay: the first tap holds the floor,
    // the rise is spread over the onset, and nothing comes before or after it. Short decays have an
    // earlier, shorter onset and a higher floor.
    struct Case { float decay; double floorDb, onsetStartMs, onsetEndMs; };
    // The onset bounds are scaled by sizeScale 1.34 about the 6.8 ms first tap. At decay 0.4 they
    // run from 6.8 + 13.7·1.34 ≈ 25.2 ms to 6.8 + 35.2·1.34 ≈ 54.0 ms.
    const Case cases[] { { 0.4f, -12.8, 6.8 + (20.5 - 6.8) * 1.34, 6.8 + (42.0 - 6.8) * 1.34 },
                         { 4.0f, -14.2, 6.8 + (15.3 - 6.8) * 1.34, 6.8 + (123.8 - 6.8) * 1.34 } };
    for (const auto& c : cases)
    {
        PreparedPlate plate;
        auto p = slotParams (1.0, 1.0);
        p.decay = c.decay;
        plate.run (impulse (0.01, 48000.0, 0.0, 0.0), p);
        std::vector<double> energy;
        double total = 0.0;
        for (int j = 0; j < PlateReverb::numInputTaps; ++j)
        {
            const auto& tap = plate.plate.getInputTap (0, j);
            // The factor undoes a 60 dB fall over decay seconds. For decay 4 and a tap at 100 ms
            // it is exp(6.908 / 4 · 0.1) ≈ 1.19.
            const auto g = plate.plate.getInputTapLineGain (0, j) * std::exp (3.0 * std::log (10.0) / c.decay * tap.timeMs / 1000.0);
            energy.push_back (g * g);
            total += g * g;
        }
        // The target is the level curve's dB value as a linear gain times 1.28, with a 1%
        // tolerance.
        const auto level = std::pow (10.0, twdsp::plateLevelCurve (c.decay) / 20.0) * 1.28;
        // Each tap's window is centred on its own time, not between its neighbours, so the shares add
        // up to the whole only nearly.
        EXPECT_NEAR (std::sqrt (total), level, 0.01 * level) << c.decay;
        // The first tap's share sets the floor. For example, −12.8 dB means 10^(−1.28) ≈ 5.2% of
        // the energy.
        EXPECT_NEAR (10.0 * std::log10 (energy[0] / total), c.floorDb, 0.1) << c.decay;
        double during = 0.0;
        for (int j = 1; j < PlateReverb::numInputTaps; ++j)
        {
            const auto& tap = plate.plate.getInputTap (0, j);
            const auto lo = tap.timeMs - tap.widthMs / 2.0, hi = tap.timeMs + tap.widthMs / 2.0;
            // A tap spans timeMs ± widthMs/2. Any tap lying wholly outside the onset must carry
            // less than 1e-12 of the total.
            if (hi < c.onsetStartMs || lo > c.onsetEndMs)
                EXPECT_LT (energy[(size_t) j], 1e-12 * total) << c.decay << " s, tap " << j;
            else
                during += energy[(size_t) j];
        }
        // Everything except the floor falls within the onset. At −14.2 dB that is 1 − 0.038 ≈
        // 0.962 of the energy.
        EXPECT_NEAR (during / total, 1.0 - std::pow (10.0, c.floorDb / 10.0), 0.01) << c.decay;
    }

    // At long decays the taps before 33 ms reach the direct output louder.
    PreparedPlate plate;
    auto p = slotParams (1.0);
    p.decay = 8.0f;
    plate.run (impulse (0.01, 48000.0, 0.0, 0.0), p);
    // plateLevelCurve(3.19) is 0 dB, so the boost is simply the 8 s level turned upside down.
    const auto boost = std::pow (10.0, (twdsp::plateLevelCurve (3.19) - twdsp::plateLevelCurve (8.0)) / 20.0);
    // Only channel 1's taps are checked here. Their direct gain equals their line gain except
    // before 33 ms.
    for (int j = 0; j < PlateReverb::numInputTaps; ++j)
        EXPECT_FLOAT_EQ (plate.plate.getInputTapDirectGain (1, j),
                         plate.plate.getInputTapLineGain (1, j) * (plate.plate.getInputTap (1, j).timeMs < 33.0 ? boost : 1.0)) << j;
}

TEST (PlateTaps, InputTapsCoverTheirSpanAndEveryLine)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        twdsp::PlateInputTap taps[64];
        twdsp::generatePlateInputTaps (taps, channel, 48000.0);
        // The 64 widths must tile 6.8–400 ms exactly, and each channel feeds only its own half of
        // the 16 lines, eight taps per line.
        EXPECT_EQ (taps[0].timeMs, 6.8);
        double covered = 0.0;
        int perLine[16] {};
        for (int j = 0; j < 64; ++j)
        {
            if (j > 0)
                EXPECT_GT (taps[j].timeMs, taps[j - 1].timeMs) << j;
            EXPECT_LE (taps[j].timeMs, 400.0);
            // At 48 kHz the delay is round(ms × 48). For example, 6.8 ms gives 326.4, which rounds
            // to 326 samples.
            EXPECT_EQ (taps[j].delay, std::lround (taps[j].timeMs * 48.0));
            covered += taps[j].widthMs;
            ++perLine[taps[j].line];
        }
        EXPECT_NEAR (covered, 400.0 - 6.8, 1e-9);
        for (int line = 0; line < 16; ++line)
            EXPECT_EQ (perLine[line], line / 8 == channel ? 8 : 0) << line;
    }
}

TEST (PlateTaps, ReflectionClustersHaveTheirSpanAndLevel)
{
    struct Case { twdsp::PlateClusterShape shape; int count; };
    // Each shape lists startMs, endMs, two values this test passes through unchecked, levelDb and
    // a seed.
    const Case cases[] { { { 11.5, 22.0, 2.5, 1.5, 0.0, 1374496523u }, 64 }, { { 6.8, 11.5, 99.0, 0.0, -6.0, 1013904242u }, 32 },
                         { { 22.5, 33.0, 0.0, 0.9, 3.0, 0u }, 64 } };
    for (const auto& c : cases)
    {
        twdsp::PlateReflectionTap taps[64];
        twdsp::generatePlateReflections (taps, c.count, c.shape, 48000.0);
        double sum = 0.0;
        std::set<float> signs;
        for (int i = 0; i < c.count; ++i)
        {
            // Delays must stay within round(start × 48) and round(end × 48), for example 552–1056
            // samples for 11.5–22 ms, and must never go backwards.
            EXPECT_GE (taps[i].delay, std::lround (c.shape.startMs * 48.0));
            EXPECT_LE (taps[i].delay, std::lround (c.shape.endMs * 48.0));
            if (i > 0)
                EXPECT_GE (taps[i].delay, taps[i - 1].delay);
            sum += (double) taps[i].gain * taps[i].gain;
            signs.insert (taps[i].gain > 0 ? 1.0f : -1.0f);
        }
        // The summed power in dB must equal levelDb, and taps of both signs must appear.
        EXPECT_NEAR (10.0 * std::log10 (sum), c.shape.levelDb, 1e-4);
        EXPECT_EQ (signs.size(), 2u);
    }
}

TEST (PlateTaps, LevelCurveFollowsItsPointsInLogTime)
{
    struct Case { double seconds, db; };
    // The curve is flat at 2.87 dB up to 0.53 s and reaches −1.2 dB at √(3.19·7.23) ≈ 4.80 s.
    // Beyond 30.76 s it keeps the slope of the segment from 12.25 s, so doubling adds
    // −6.2·ln2/ln(2.511) ≈ −4.67 dB.
    const Case cases[] { { 0.1, 2.87 },  { 0.53, 2.87 },  { 3.19, 0.0 }, { 1.33, 1.92 },
                         { std::sqrt (3.19 * 7.23), -1.2 }, { 30.76, -11.8 }, { 2.0 * 30.76, -11.8 - 6.2 * std::log (2.0) / std::log (30.76 / 12.25) } };
    for (const auto& c : cases)
        EXPECT_NEAR (twdsp::plateLevelCurve (c.seconds), c.db, 1e-9) << c.seconds;
}

TEST (PlateReverb, SilenceAfterTheTailIsExactlyZero)
{
    const double rate = 48000.0;
    PreparedPlate plate;
    const auto p = slotParams (0.3);
    plate.run (noise (0.5, rate, 1.0), p);
    // After noise at RT60 0.3 s, the following 8 s of silence must reach exact zeros before 6 s.
    const auto tail = plate.run (impulse (8.0, rate, 0.0, 0.0), p);
    EXPECT_LT (lastNonZeroSeconds (tail, rate), 6.0);
}

TEST (PlateReverb, StaysFiniteAndBoundedAtTheExtremes)
{
    // The fields are in PlateParams' order, because the initialiser below fills them by position.
    struct Case { float decay, size, diffusion, damping, width, modDepth, modRate, depthScale; };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // The cases cover a very long decay, absurd values, all-zero settings, and NaN mixed with
    // infinities.
    const Case cases[] { { 90.0f, 2.5f, 1.5f, -3.0f, 2.0f, 1.0f, 10.0f, 160.0f },
                         { 1000.0f, 0.0f, 9.0f, -9.0f, 9.0f, 9.0f, 100.0f, 5000.0f },
                         { 0.0f, 0.25f, 0.0f, 3.0f, 0.0f, 1.0f, 0.01f, 1.0f },
                         { nan, inf, -inf, nan, nan, inf, nan, inf } };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        PreparedPlate plate;
        const PlateParams p { c.decay, c.size, c.diffusion, c.damping, c.width, c.modDepth, c.modRate, c.depthScale };
        const auto out = plate.run (noise (4.0, rate, 1.0), p);
        EXPECT_TRUE (allFinite (out)) << c.decay;
        EXPECT_LT (peak (out), 50.0) << c.decay;
    }
}

TEST (PlateReverb, BeforePrepareItGivesSilence)
{
    PlateReverb plate;
    std::vector<float> left (64, 0.5f), right (64, -0.5f);
    // No prepare has been called, so even non-zero input processed in place must come out as
    // zeros.
    plate.process (left.data(), right.data(), left.data(), right.data(), 64, slotParams (2.0));
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << i;
}
