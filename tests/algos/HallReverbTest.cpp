#include "dsp/core/DecayCalibration.h"
#include "dsp/types/hall/HallReverb.h"
#include "ReverbTypeRendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

using namespace algos_test;
using twdsp::HallParams;
using twdsp::HallReverb;

namespace
{
constexpr auto hallType = twdsp::ReverbType::hall;

// The Hall as the slot bank voices and drives it.
void voiceAsInTheSlot (HallReverb& hall)
{
    hall.tuning.lowDecayBase = 0.7;
    hall.tuning.highDecayBase = 1.0;
    hall.tuning.groupAngle = 0.4;
    hall.tuning.lowpassHz = 20000.0;
    hall.tuning.lowShelfDb = 0.0;
}

HallParams slotParams (double rt60, double size = 1.55, double diffusion = 1.29)
{
    HallParams p;
    p.decay = (float) (1.3 * twdsp::DecayCalibration::internalDecayFor (hallType, rt60));
    p.size = (float) size;
    p.diffusion = (float) diffusion;
    p.damping = 0.0f;
    p.earlyLevel = 0.33f;
    p.wander = 1.0f;
    p.width = 1.67f;
    p.modDepth = 0.5f;
    p.modRate = 0.5f;
    p.modDepthSamples = 28.0f;
    return p;
}

struct PreparedHall
{
    HallReverb hall;

    explicit PreparedHall (double rate = 48000.0, const double (&angles)[4] = { 0.0, 0.7, 1.9, 4.1 }, std::uint32_t seed = 12345u)
    {
        voiceAsInTheSlot (hall);
        hall.setPhases (angles);
        hall.setSeed (seed);
        hall.prepare (rate, renderBlock);
    }

    Channels run (const Channels& input, const HallParams& p)
    {
        return render (input, [&] (const double* l, const double* r, double* ol, double* orr, int n) { hall.process (l, r, ol, orr, n, p); });
    }
};


Channels renderHallImpulse (const DecayCase& c, double seconds)
{
    PreparedHall h (c.rate);
    return h.run (impulse (seconds, c.rate), slotParams (c.rt60, c.size, c.diffusion));
}
} // namespace

TEST (HallReverb, RingsForTheRequestedReverberationTime)
{
    expectRequestedRt60 ({ { 0.6, 1.55, 1.29, 48000 }, { 1.5, 0.775, 1.0, 48000 }, { 3.0, 1.55, 1.29, 44100 },
                           { 4.0, 2.5, 0.5, 48000 }, { 2.0, 1.55, 1.29, 96000 } },
                         renderHallImpulse, 0.1);
}

// The longer check over the slot's sizes (dimension 0.5, 1, 2 and 5) and diffusions:
// build/tests/algos/vellaris_algos_tests --gtest_also_run_disabled_tests --gtest_filter='*DecaySweep*'
TEST (HallReverb, DISABLED_DecaySweep)
{
    expectRequestedRt60 (decaySweep ({ 0.3875, 0.775, 1.55, 2.5 }, { 0.0, 0.645, 1.29 }), renderHallImpulse, 0.08, true);
}

TEST (HallReverb, LowsDecayFasterAndDampingShortensTheHighs)
{
    const double rate = 48000.0;
    double previousHigh = 1e9;
    for (const float damping : { -1.0f, 0.0f, 1.0f })
    {
        PreparedHall h;
        auto p = slotParams (3.0);
        p.damping = damping;
        const auto out = h.run (impulse (3.5, rate), p);
        const auto low = bandRt60 (out, rate, 125.0), mid = bandRt60 (out, rate, 1000.0), high = bandRt60 (out, rate, 4000.0);
        EXPECT_LT (low, 0.85 * mid) << damping;
        EXPECT_LT (high, 1.02 * previousHigh) << damping;
        previousHigh = high;
        if (damping > 0.0f)
            EXPECT_LT (high, 0.85 * mid);
    }
}

TEST (HallReverb, TailBecomesDenseSoon)
{
    const double rate = 48000.0;
    PreparedHall h;
    const auto out = h.run (impulse (0.5, rate), slotParams (2.0));
    const auto window = (size_t) (0.02 * rate);
    for (const double at : { 0.25, 0.3, 0.4 })
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (echoDensity (out[(size_t) c], (size_t) (at * rate), window), 0.7) << at << " s, channel " << c;
}

TEST (HallReverb, WidthRoutesTheEarlyReflections)
{
    // Without the late network the output is the early reflections alone.
    struct Case { float width; bool crossTalk, sameForEitherSide; };
    const Case cases[] { { 0.0f, true, true }, { 1.0f, true, false }, { 2.0f, false, false } };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        auto p = slotParams (1.0);
        p.width = c.width;
        PreparedHall fromLeft, fromRight;
        fromLeft.hall.tuning.lateInputGain = fromRight.hall.tuning.lateInputGain = 0.0;
        const auto left = fromLeft.run (impulse (0.3, rate, 1.0, 0.0), p);
        const auto right = fromRight.run (impulse (0.3, rate, 0.0, 1.0), p);
        EXPECT_GT (peak ({ left[0] }), 1e-3);
        if (c.crossTalk)
            EXPECT_GT (peak ({ left[1] }), 1e-3) << c.width;
        else
            EXPECT_EQ (peak ({ left[1] }), 0.0) << c.width;
        EXPECT_EQ (left == right, c.sameForEitherSide) << c.width;
    }
}

TEST (HallReverb, EarlyReflectionsMoveWithTheDecayAndDropForLongOnes)
{
    // Left impulse, channels kept apart, no late network: the left output is the left early taps.
    const auto earlyLeft = [] (double decay)
    {
        PreparedHall h;
        h.hall.tuning.lateInputGain = 0.0;
        auto p = slotParams (1.0, 1.0);
        p.decay = (float) decay;
        p.width = 2.0f;
        return h.run (impulse (0.2, 48000.0, 1.0, 0.0), p)[0];
    };

    // The first tap (13.96 ms at size 1) moves by 1.1 ms per natural-log unit of decay from 3.02 s,
    // limited to -2.5..+5 ms.
    struct Case { double decay; int firstSample; };
    const Case cases[] { { 3.02, 670 }, { 0.05, 550 }, { 90.0, 849 }, { 1.0, 611 } };
    for (const auto& c : cases)
    {
        const auto out = earlyLeft (c.decay);
        const auto first = std::find_if (out.begin(), out.end(), [] (double v) { return v != 0.0; }) - out.begin();
        EXPECT_EQ (first, c.firstSample) << c.decay;
    }

    // The level drops by 3.2 dB from 1.2 s to 9.7 s. These two decays shift the taps by whole
    // samples (-49 and +62), so their levels compare exactly.
    const auto energy = [] (const std::vector<double>& x) { return std::inner_product (x.begin(), x.end(), x.begin(), 0.0); };
    const auto undropped = energy (earlyLeft (3.02 * std::exp (-49.0 / 52.8)));
    const auto dropped = energy (earlyLeft (3.02 * std::exp (62.0 / 52.8)));
    EXPECT_NEAR (10.0 * std::log10 (dropped / undropped), -3.2, 1e-3);
}

TEST (HallReverb, SpeakerPairsRingApartWhileEqualPairsRingAlike)
{
    // Each speaker pair has its own wander seed and oscillator phases; their tails must not be
    // copies of each other, while the same pair set-up repeats exactly.
    const double rate = 48000.0;
    const auto input = impulse (1.0, rate);
    const auto p = slotParams (2.0);
    PreparedHall first (rate, { 0.0, 0.7, 1.9, 4.1 }, 1u), same (rate, { 0.0, 0.7, 1.9, 4.1 }, 1u), other (rate, { 2.2, 3.1, 0.4, 5.0 }, 99u);
    const auto a = first.run (input, p), b = same.run (input, p), c = other.run (input, p);
    EXPECT_EQ (a, b);

    const auto from = (size_t) (0.5 * rate);
    double ac = 0.0, aa = 0.0, cc = 0.0;
    for (size_t i = from; i < a[0].size(); ++i)
    {
        ac += a[0][i] * c[0][i];
        aa += a[0][i] * a[0][i];
        cc += c[0][i] * c[0][i];
    }
    EXPECT_LT (std::abs (ac) / std::sqrt (aa * cc), 0.3);
}

TEST (HallReverb, SizeStartsAtItsTargetThenGlides)
{
    PreparedHall h;
    auto p = slotParams (1.0, 0.5);
    const auto silence = impulse (0.06, 48000.0, 0.0, 0.0);
    h.run (impulse (0.01, 48000.0, 0.0, 0.0), p);
    EXPECT_DOUBLE_EQ (h.hall.getSmoothedSize(), 0.5);

    p.size = 2.5f; // 60 ms later it has gone 1 - 1/e of the way
    h.run (silence, p);
    EXPECT_NEAR (h.hall.getSmoothedSize(), 0.5 + 2.0 * (1.0 - std::exp (-1.0)), 0.02);

    h.hall.reset();
    h.run (impulse (0.01, 48000.0, 0.0, 0.0), p);
    EXPECT_DOUBLE_EQ (h.hall.getSmoothedSize(), 2.5);
}

TEST (HallReverb, SilenceAfterTheTailIsExactlyZero)
{
    const double rate = 48000.0;
    PreparedHall h;
    const auto p = slotParams (0.3);
    h.run (noise (0.5, rate, 1.0), p);
    const auto tail = h.run (impulse (8.0, rate, 0.0, 0.0), p);
    // From full scale down to the smallest normal float in the rings takes about 760 dB.
    EXPECT_LT (lastNonZeroSeconds (tail, rate), 6.0);
}

TEST (HallReverb, StaysFiniteAndBoundedAtTheExtremes)
{
    struct Case { float decay, size, diffusion, damping, width, modDepth, modRate, modDepthSamples, wander, earlyLevel; };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] { { 90.0f, 2.5f, 1.3f, -1.0f, 2.0f, 1.0f, 10.0f, 160.0f, 4.0f, 3.0f },
                         { 1000.0f, 0.1f, 5.0f, 5.0f, 9.0f, 9.0f, 100.0f, 5000.0f, 99.0f, 99.0f },
                         { 0.0f, 2.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, 0.0f },
                         { nan, inf, -inf, nan, nan, inf, nan, inf, nan, -inf } };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        PreparedHall h;
        const HallParams p { c.decay, c.size, c.diffusion, c.damping, c.earlyLevel, c.wander, c.width, c.modDepth, c.modRate, c.modDepthSamples };
        const auto out = h.run (noise (4.0, rate, 1.0), p);
        EXPECT_TRUE (allFinite (out)) << c.decay;
        EXPECT_LT (peak (out), 50.0) << c.decay;
    }

    // A long decay while the size swings back and forth, with noise throughout.
    PreparedHall h;
    auto p = slotParams (40.0, 2.5, 1.3);
    p.modDepth = 1.0f;
    p.modRate = 10.0f;
    p.wander = 4.0f;
    const auto input = noise (0.25, rate, 1.0);
    double loudest = 0.0;
    for (int round = 0; round < 24; ++round)
    {
        p.size = round % 2 == 0 ? 0.25f : 2.5f;
        const auto out = h.run (input, p);
        ASSERT_TRUE (allFinite (out)) << round;
        loudest = std::max (loudest, peak (out));
    }
    EXPECT_LT (loudest, 50.0);
}

TEST (HallReverb, BeforePrepareItGivesSilence)
{
    HallReverb hall;
    std::vector<double> left (64, 0.5), right (64, -0.5);
    hall.process (left.data(), right.data(), left.data(), right.data(), 64, slotParams (2.0));
    EXPECT_EQ (peak ({ left, right }), 0.0);
}

// After a reset, or a prepare at another rate and back, the Hall plays exactly as a fresh one: no
// ring keeps a trace of what it played, and no position points past a ring that has shrunk.
TEST (HallReverb, PlaysAsFreshAfterResetOrPrepare)
{
    struct Case
    {
        const char* name;
        double otherRate;
    };
    const Case cases[] { { "reset", 0.0 }, { "prepared at 96 kHz and back", 96000.0 }, { "prepared at 22.05 kHz and back", 22050.0 } };
    const double rate = 48000.0;
    const auto p = slotParams (2.0);
    const auto input = noise (0.3, rate, 0.5);
    const auto fresh = PreparedHall().run (input, p);
    for (const auto& c : cases)
    {
        PreparedHall h;
        h.run (noise (0.4, rate, 1.0, 3), p);
        if (c.otherRate > 0.0)
        {
            h.hall.prepare (c.otherRate, renderBlock);
            h.run (noise (0.4, c.otherRate, 1.0, 5), p);
            h.hall.prepare (rate, renderBlock);
        }
        h.hall.reset();
        EXPECT_TRUE (h.run (input, p) == fresh) << c.name;
    }
}
