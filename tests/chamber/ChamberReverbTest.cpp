// The Chamber reverb type: its buffers and tap sets, the decay it rings for, damping, density,
// block-size independence, bounds at extreme settings and exact silence after a tail.
#include "algos/ReverbTypeRendering.h"
#include "dsp/core/DecayCalibration.h"
#include "dsp/types/chamber/ChamberReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>

using namespace algos_test;
using twdsp::ChamberParams;
using twdsp::ChamberReverb;

namespace
{
constexpr auto chamberType = twdsp::ReverbType::chamber;

// The Chamber as its slot drives it for a requested reverberation time.
ChamberParams slotParams (double rt60, double size = 1.0, double diffusion = 1.5, double damping = 0.0)
{
    ChamberParams p;
    p.decay = (float) (0.7 * twdsp::DecayCalibration::internalDecayFor (chamberType, rt60));
    p.size = (float) size;
    p.diffusion = (float) diffusion;
    p.damping = (float) damping;
    p.modDepth = 0.5f;
    p.modRate = 0.5f;
    p.modScale = 48.0f; // 0.6 x the slot's depth scale of 80 samples
    return p;
}

struct PreparedChamber
{
    std::unique_ptr<ChamberReverb> chamber = std::make_unique<ChamberReverb>();

    explicit PreparedChamber (double rate = 48000.0, int maxBlock = renderBlock)
    {
        chamber->setPhases ({ 0.0, 0.7, 1.9, 4.1 });
        chamber->prepare (rate, maxBlock);
    }

    Channels run (const Channels& input, const ChamberParams& p, int block = renderBlock)
    {
        return renderThroughFloat (input, *chamber, p, block);
    }
};

Channels renderChamberImpulse (const DecayCase& c, double seconds)
{
    PreparedChamber chamber (c.rate);
    return chamber.run (impulse (seconds, c.rate), slotParams (c.rt60, c.size, c.diffusion));
}
} // namespace

TEST (ChamberReverb, RingsForTheRequestedReverberationTime)
{
    expectRequestedRt60 ({ { 0.6, 1.0, 1.5, 48000 }, { 1.5, 1.0, 0.75, 48000 }, { 3.0, 0.5, 1.5, 44100 },
                           { 5.0, 2.0, 1.5, 48000 }, { 2.0, 1.0, 0.0, 96000 } },
                         renderChamberImpulse, 0.12);
}

// The longer check over the slot's sizes (dimension 1, 2 and 4 or more) and diffusions:
// build/tests/chamber/vellaris_chamber_tests --gtest_also_run_disabled_tests --gtest_filter='*DecaySweep*'
// At size 2 the diffuse build-up lasts a good part of a short decay, and the fit reads decays of
// 2 s and less up to 15 % long; from 4 s on every size is within 2 %.
TEST (ChamberReverb, DISABLED_DecaySweep)
{
    expectRequestedRt60 (decaySweep ({ 0.5, 1.0, 2.0 }, { 0.0, 0.75, 1.5 }), renderChamberImpulse, 0.15, true);
}

TEST (ChamberReverb, BuffersFollowTheRate)
{
    struct Case { double rate; int lineLength, inputRing, firstDiffuser, firstDiffuserRing, lastDiffuser, lastDiffuserRing;
                  int early[2][3], late[2][3]; };
    const Case cases[] {
        { 48000, 16384, 131072, 111, 128, 403, 512, { { 6, 14, 23 }, { 7, 16, 25 } }, { { 83, 138, 207 }, { 94, 156, 234 } } },
        { 96000, 32768, 262144, 222, 256, 805, 1024, { { 12, 28, 45 }, { 14, 31, 51 } }, { { 166, 276, 414 }, { 188, 311, 468 } } },
        { 22050, 8192, 65536, 51, 64, 185, 256, { { 3, 6, 10 }, { 3, 7, 12 } }, { { 38, 63, 95 }, { 43, 72, 107 } } },
    };
    for (const auto& c : cases)
    {
        PreparedChamber chamber (c.rate);
        chamber.run (impulse (0.01, c.rate, 0.0, 0.0), ChamberParams {});
        const auto& r = *chamber.chamber;
        EXPECT_EQ (r.getLineLength(), c.lineLength) << c.rate;
        EXPECT_EQ (r.getInputRingLength(), c.inputRing) << c.rate;
        EXPECT_EQ (r.getDiffuserDelay (0), c.firstDiffuser) << c.rate;
        EXPECT_EQ (r.getDiffuserRingLength (0), c.firstDiffuserRing) << c.rate;
        EXPECT_EQ (r.getDiffuserDelay (15), c.lastDiffuser) << c.rate;
        EXPECT_EQ (r.getDiffuserRingLength (15), c.lastDiffuserRing) << c.rate;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ (r.getAllpassDelay (false, ch, k), c.early[ch][k]) << c.rate << ", channel " << ch << ", stage " << k;
                EXPECT_EQ (r.getAllpassDelay (true, ch, k), c.late[ch][k]) << c.rate << ", channel " << ch << ", stage " << k;
            }
        // The longest line at size 2 with the deepest modulation the slot asks for fits its ring.
        EXPECT_GT (r.getLineLength(), 2.0 * 0.1097 * c.rate + 2.0 * 160.0 + 5.0) << c.rate;
    }
}

TEST (ChamberReverb, DampingSetsHowFastTheHighsDecay)
{
    // The late field's highs die up to (1 + H) times as fast, above the absorption's crossover
    // (14 kHz, down to 4.95 kHz at damping 1); at -1 every band decays alike. The mid bands keep
    // the requested time.
    const double rate = 48000.0;
    struct Case { double damping, ratio, lowestShare, highestShare; };
    const Case cases[] { { -1.0, 0.0, 0.92, 1.15 }, { 0.0, 0.83, 0.75, 0.92 }, { 1.0, 3.32, 0.3, 0.55 } };
    for (const auto& c : cases)
    {
        PreparedChamber chamber;
        const auto out = chamber.run (impulse (3.0, rate), slotParams (2.0, 1.0, 1.5, c.damping));
        EXPECT_NEAR (chamber.chamber->getHighFrequencyRatio(), c.ratio, 1e-12) << c.damping;
        const auto share = bandRt60 (out, rate, 8000.0) / bandRt60 (out, rate, 500.0);
        EXPECT_NEAR (vellaris::measure::midFrequencyRt60 (out, rate), 2.0, 0.24) << c.damping;
        EXPECT_GT (share, c.lowestShare) << c.damping;
        EXPECT_LT (share, c.highestShare) << c.damping;
    }
}

TEST (ChamberReverb, DampingMovesTheLateLowPassAndTheAbsorptionCrossover)
{
    const double rate = 48000.0;
    struct Case { float damping; double lowPassHz, crossoverHz; };
    const Case cases[] { { -1.0f, 5226.1, 14000.0 }, { 0.0f, 3695.4, 14000.0 }, { 0.5f, 3107.6, 14000.0 / std::pow (2.0, 0.75) },
                         { 1.0f, 2613.0, 4949.7 } };
    for (const auto& c : cases)
    {
        PreparedChamber chamber;
        ChamberParams p;
        p.damping = c.damping;
        chamber.run (impulse (0.01, rate, 0.0, 0.0), p);

        // The cookbook low-pass has the magnitude Q at its cut-off.
        for (const int section : { 10, 11 })
        {
            const auto& s = chamber.chamber->getSection (section);
            const auto z = std::polar (1.0, -2.0 * std::numbers::pi * c.lowPassHz / rate);
            const auto h = (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
            EXPECT_NEAR (std::abs (h), 0.7829, 0.002) << c.damping << ", section " << section;
        }
        const auto a1 = chamber.chamber->getCrossoverCoefficient();
        EXPECT_NEAR (std::atan ((1.0 + a1) / (1.0 - a1)) * rate / std::numbers::pi, c.crossoverHz, 0.5) << c.damping;
    }
}

TEST (ChamberReverb, TailBecomesDenseSoon)
{
    const double rate = 48000.0;
    PreparedChamber chamber;
    const auto out = chamber.run (impulse (0.6, rate), slotParams (2.0));
    const auto window = (size_t) (0.02 * rate);
    for (const double at : { 0.12, 0.25, 0.45 })
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (echoDensity (out[(size_t) c], (size_t) (at * rate), window), 0.75) << at << " s, channel " << c;
}

TEST (ChamberReverb, EarlyFieldLeadsAndTheLateFieldWaitsForItsOnset)
{
    // The first reflections arrive from 6.5 ms x size (the profile's earlier bins hold only its
    // noise floor, far below the threshold); without them nothing sounds before the diffuse onset
    // (25..42 ms x size, from the decay table).
    const double rate = 48000.0;
    struct Case { float earlyLevel; double size, from, to; };
    const Case cases[] { { 2.0f, 1.0, 0.0062, 0.0066 }, { 2.0f, 2.0, 0.0124, 0.0132 },
                         { 0.0f, 1.0, 0.0323, 0.0326 }, { 0.0f, 0.5, 0.0161, 0.0164 } };
    for (const auto& c : cases)
    {
        PreparedChamber chamber;
        auto p = slotParams (2.0, c.size);
        p.earlyLevel = c.earlyLevel;
        p.decay = 2.083f; // a table row: onset 32.38 ms
        const auto out = chamber.run (impulse (0.1, rate), p);
        size_t first = 0;
        while (first < out[0].size() && std::abs (out[0][first]) < 1e-5 && std::abs (out[1][first]) < 1e-5)
            ++first;
        EXPECT_GE (first / rate, c.from) << c.earlyLevel << ", size " << c.size;
        EXPECT_LE (first / rate, c.to) << c.earlyLevel << ", size " << c.size;
    }
}

TEST (ChamberReverb, WidthZeroIsMonoLateAndWidthSpreadsIt)
{
    const double rate = 48000.0;
    struct Case { float width; bool mono; };
    for (const auto& c : { Case { 0.0f, true }, Case { 1.24f, false }, Case { 2.0f, false } })
    {
        PreparedChamber chamber;
        auto p = slotParams (1.0);
        p.width = c.width;
        p.earlyLevel = 0.0f;
        const auto out = chamber.run (noise (0.3, rate, 0.5), p);
        EXPECT_EQ (out[0] == out[1], c.mono) << c.width;
        EXPECT_GT (peak (out), 1e-3) << c.width;
    }
}

TEST (ChamberReverb, BlockSizesDoNotChangeTheOutput)
{
    // Without modulation the output is the same sample for sample whatever the blocks, calls
    // longer than the prepared block included. The oscillators are pulled back onto the unit
    // circle once per block, so with modulation the blocks leave rounding differences only.
    const double rate = 44100.0;
    auto input = noise (0.6, rate, 0.5);
    for (auto& channel : input)
        std::fill (channel.begin() + (long) channel.size() / 3, channel.end(), 0.0);
    struct Case { float modDepth; double tolerance; };
    for (const auto& c : { Case { 0.0f, 0.0 }, Case { 1.0f, 1e-4 } })
    {
        auto p = slotParams (1.5);
        p.modDepth = c.modDepth;
        PreparedChamber whole (rate);
        const auto reference = whole.run (input, p, 512);
        for (const int block : { 1, 77, 511, 2000 })
        {
            PreparedChamber chamber (rate);
            const auto out = chamber.run (input, p, block);
            double worst = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < out[0].size(); ++i)
                    worst = std::max (worst, std::abs (out[(size_t) ch][i] - reference[(size_t) ch][i]));
            EXPECT_LE (worst, c.tolerance * peak (reference)) << "depth " << c.modDepth << " in blocks of " << block;
        }
    }
}

TEST (ChamberReverb, ModulationAloneMovesTheLines)
{
    // Without depth, neither the oscillators' phases nor their rate change anything.
    const double rate = 48000.0;
    const auto input = impulse (0.5, rate);
    struct Case { float depth; bool same; };
    for (const auto& c : { Case { 0.0f, true }, Case { 1.0f, false } })
    {
        auto p = slotParams (1.0);
        p.modDepth = c.depth;
        PreparedChamber a, b;
        b.chamber->setPhases ({ 1.0, 2.0, 3.0, 4.0 });
        b.chamber->reset();
        const auto outA = a.run (input, p);
        p.modRate = 7.0f;
        const auto outB = b.run (input, p);
        EXPECT_EQ (outA == outB, c.same) << c.depth;
    }
}

TEST (ChamberReverb, DecayAndSizeGlideAndRebuildOnlyPastTheirThresholds)
{
    const double rate = 48000.0;
    const auto silence = impulse (0.02, rate, 0.0, 0.0);
    struct Case { float newDecay, newSize; bool diffuseRebuilt, earlyRebuilt; };
    const Case cases[] { { 2.0f, 1.0f, false, false }, { 2.0002f, 1.0f, false, false }, { 3.0f, 1.0f, true, false },
                         { 2.0f, 1.001f, false, false }, { 2.0f, 1.5f, true, true } };
    for (const auto& c : cases)
    {
        PreparedChamber chamber;
        ChamberParams p;
        p.decay = 2.0f;
        chamber.run (silence, p);
        const auto early = chamber.chamber->getEarlyRebuilds(), diffuse = chamber.chamber->getDiffuseRebuilds();
        EXPECT_EQ (early, 1);
        EXPECT_EQ (diffuse, 1);
        p.decay = c.newDecay;
        p.size = c.newSize;
        chamber.run (silence, p);
        EXPECT_EQ (chamber.chamber->getDiffuseRebuilds() > diffuse, c.diffuseRebuilt) << c.newDecay << ", " << c.newSize;
        EXPECT_EQ (chamber.chamber->getEarlyRebuilds() > early, c.earlyRebuilt) << c.newDecay << ", " << c.newSize;
    }

    // The decay glides in the log domain with 40 ms per block; the size per sample with 80 ms.
    PreparedChamber chamber;
    ChamberParams p;
    p.decay = 1.0f;
    chamber.run (impulse (512.0 / rate, rate, 0.0, 0.0), p);
    p.decay = 4.0f;
    p.size = 2.0f;
    chamber.run (impulse (512.0 / rate, rate, 0.0, 0.0), p);
    const auto alpha = 1.0 - std::exp (-512.0 / (0.04 * rate));
    EXPECT_NEAR (chamber.chamber->getSmoothedT60(), std::exp (alpha * std::log (4.0)), 1e-9);
    EXPECT_NEAR (chamber.chamber->getCurrentSize(), 2.0 - std::pow (1.0 - (1.0 - std::exp (-1.0 / (0.08 * rate))), 512.0), 1e-6);
    chamber.run (impulse (2.0, rate, 0.0, 0.0), p);
    EXPECT_EQ (chamber.chamber->getSmoothedT60(), 4.0);
    EXPECT_EQ (chamber.chamber->getCurrentSize(), 2.0);
}

TEST (ChamberReverb, RebuiltTapSetsFadeInWithoutSteps)
{
    // A low sine through the room stays smooth while a size and decay change rebuild both tap
    // sets on every block of their glide; a set swapped without its fade leaves a step.
    const double rate = 48000.0;
    Channels input (2, std::vector<double> ((size_t) rate));
    for (size_t i = 0; i < input[0].size(); ++i)
        input[0][i] = input[1][i] = 0.5 * std::sin (2.0 * std::numbers::pi * 150.0 * (double) i / rate);
    const auto half = input[0].size() / 2;
    const Channels first { { input[0].begin(), input[0].begin() + (long) half }, { input[1].begin(), input[1].begin() + (long) half } };
    const Channels second { { input[0].begin() + (long) half, input[0].end() }, { input[1].begin() + (long) half, input[1].end() } };

    PreparedChamber chamber;
    auto p = slotParams (1.0);
    p.modDepth = 0.0f;
    const auto steady = chamber.run (first, p);
    const auto rebuildsBefore = chamber.chamber->getEarlyRebuilds() + chamber.chamber->getDiffuseRebuilds();
    p.size = 1.6f;
    p.decay *= 3.0f;
    const auto moving = chamber.run (second, p);
    ASSERT_GT (chamber.chamber->getEarlyRebuilds() + chamber.chamber->getDiffuseRebuilds(), rebuildsBefore + 20);

    const auto largestStep = [] (const Channels& out, size_t from)
    {
        double step = 0.0;
        for (const auto& channel : out)
            for (auto i = std::max<size_t> (from, 1); i < channel.size(); ++i)
                step = std::max (step, std::abs (channel[i] - channel[i - 1]));
        return step;
    };
    // A 150 Hz sine moves by at most 2 pi 150 / 48000 (about 2 %) of its peak per sample.
    EXPECT_LT (largestStep (moving, 0), 0.03 * peak (moving));
    EXPECT_LT (largestStep (steady, (size_t) (0.3 * rate)), 0.03 * peak (steady, (size_t) (0.3 * rate)));
}

TEST (ChamberReverb, StaysFiniteAndBoundedAtTheExtremes)
{
    struct Case { ChamberParams p; double level, seconds; };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] { { { 90.0f, 2.0f, 1.5f, -1.0f, 3.0f, 4.0f, 2.0f, 1.0f, 10.0f, 160.0f }, 1.0, 12.0 },
                         { { 1e6f, 0.0f, 9.0f, -9.0f, 9.0f, 99.0f, 9.0f, 9.0f, 100.0f, 1e5f }, 1.0, 4.0 },
                         { { 0.0f, 9.0f, -1.0f, 9.0f, -1.0f, 0.0f, -1.0f, -1.0f, -5.0f, -1.0f }, 30.0, 2.0 },
                         { { nan, inf, -inf, nan, inf, nan, -inf, inf, nan, inf }, 1.0, 2.0 } };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        PreparedChamber chamber;
        auto input = noise (c.seconds, rate, c.level);
        for (auto& channel : input)
            std::fill (channel.begin() + (long) channel.size() / 2, channel.end(), 0.0);
        const auto out = chamber.run (input, c.p);
        ASSERT_TRUE (allFinite (out)) << c.p.decay;
        EXPECT_LT (peak (out), 20.0 * c.level) << c.p.decay;
        // Once the input stops, the tail only falls.
        const auto end = out[0].size();
        const auto energy = [&] (size_t from, size_t to)
        {
            double e = 0.0;
            for (const auto& channel : out)
                for (auto i = from; i < to; ++i)
                    e += channel[i] * channel[i];
            return e;
        };
        EXPECT_LE (energy (end - end / 8, end), energy (end - end / 4, end - end / 8) * 1.05 + 1e-20) << c.p.decay;
    }
}

TEST (ChamberReverb, SilenceGivesExactZerosBeforeAndAfterATail)
{
    const double rate = 48000.0;
    PreparedChamber chamber;
    auto p = slotParams (0.5);
    const auto quiet = chamber.run (impulse (0.5, rate, 0.0, 0.0), p);
    EXPECT_EQ (peak (quiet), 0.0);

    chamber.run (noise (0.5, rate, 1.0), p);
    const auto tail = chamber.run (impulse (10.0, rate, 0.0, 0.0), p);
    EXPECT_GT (peak (tail), 0.0);
    EXPECT_LT (lastNonZeroSeconds (tail, rate), 8.0);

    // Before prepare there is nothing to play.
    auto unprepared = std::make_unique<ChamberReverb>();
    std::vector<float> l (64, 0.5f), r (64, -0.5f);
    unprepared->process (l.data(), r.data(), l.data(), r.data(), 64, p);
    EXPECT_EQ (l, std::vector<float> (64, 0.0f));
    EXPECT_EQ (r, std::vector<float> (64, 0.0f));

    // After a reset nothing of the old tail is left.
    chamber.run (noise (0.2, rate, 1.0), p);
    chamber.chamber->reset();
    EXPECT_EQ (peak (chamber.run (impulse (0.2, rate, 0.0, 0.0), p)), 0.0);
}
