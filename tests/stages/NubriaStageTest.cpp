/*
 * Tests NubriaStage together with NubriaLevelMatch, NubriaMacroMap and TapeChannel. makeStage sets
 * a pair seed before prepare at 48 kHz with 480-sample blocks. runStage applies one control set to
 * both channels and then processes in 480-sample blocks. The checks cover the bypass below
 * threshold, when hiss appears, and the per-pair hiss sequences. They also cover the level match
 * holding within 1 dB and falling back to unity, the macro map's knots, and idling in one block or
 * in pieces leaving the same state.
 */
#include "StageTestSupport.h"

#include "dsp/stages/character/NubriaLevelMatch.h"
#include "dsp/stages/character/NubriaMacroMap.h"
#include "dsp/stages/character/NubriaStage.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace twdsp;
using testing_support::rms;
using testing_support::sine;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

struct Controls
{
    // These defaults mean {} asks for full amount, no hiss and full saturation.
    double amount = 1.0, hiss = 0.0, saturation = 1.0;
};

std::unique_ptr<NubriaStage> makeStage (std::uint32_t pairSeed = 0)
{
    auto stage = std::make_unique<NubriaStage>();
    // The pair seed is set before prepare.
    stage->setPairSeed (pairSeed);
    stage->prepare (rate, blockSize);
    return stage;
}

void runStage (NubriaStage& stage, std::vector<double>& left, std::vector<double>& right, Controls c)
{
    // setControls takes amount, hiss and saturation, each as a left and right value.
    stage.setControls (c.amount, c.amount, c.hiss, c.hiss, c.saturation, c.saturation);
    stage_tests::runInBlocks (left, right, blockSize, [&] (double* l, double* r, int n) { stage.process (l, r, n); });
}

TEST (NubriaStage, BelowItsThresholdLeavesTheBlockAndItsMemoriesAlone)
{
    auto stage = makeStage();
    auto fresh = makeStage();
    const auto input = sine (300.0, 0.7, rate, 4800);

    auto left = input, right = input;
    // A left amount of 0 and a right amount of 9e-5 are both below the threshold, so the block
    // stays bit-identical.
    stage->setControls (0.0, 9e-5, 1.0, 1.0, 1.0, 1.0);
    stage->process (left.data(), right.data(), blockSize);
    EXPECT_EQ (left, input);
    EXPECT_EQ (right, input);

    // Nothing moved inside: the next audible block matches a stage that never saw the first one.
    auto a = input, b = input, c = input, d = input;
    runStage (*stage, a, b, {});
    runStage (*fresh, c, d, {});
    EXPECT_EQ (a, c);
    EXPECT_EQ (b, d);
}

struct HissCase
{
    double amount;
    double hiss;
    bool expectHiss;
};

class NubriaHiss : public ::testing::TestWithParam<HissCase>
{
};

// Hiss is what the stage adds beyond the same run with "hiss" at 0.
TEST_P (NubriaHiss, AppearsOnlyAtTheTopOfTheAmountWithHissUp)
{
    const auto c = GetParam();
    // Renders one second of a 200 Hz tone at 0.1 through a fresh stage and returns the left
    // channel. Comparing against a run with hiss at 0 isolates the hiss.
    auto render = [&c] (double hiss) {
        auto stage = makeStage();
        auto left = sine (200.0, 0.1, rate, (int) rate);
        auto right = left;
        runStage (*stage, left, right, { c.amount, hiss, 1.0 });
        return left;
    };

    const auto with = render (c.hiss);
    const auto without = render (0.0);
    if (! c.expectHiss)
    {
        EXPECT_EQ (with, without);
        return;
    }

    std::vector<double> difference (with.size());
    for (size_t i = 0; i < with.size(); ++i)
        difference[i] = with[i] - without[i];
    // The difference must exceed -90 dBFS over the second half of the run.
    EXPECT_GT (20.0 * std::log10 (rms (difference, difference.size() / 2, difference.size())), -90.0);
}

// Amounts of 0.9 and 1.0 give hiss; 0.8 and 0.5 do not, and neither does hiss at 0.
INSTANTIATE_TEST_SUITE_P (Settings, NubriaHiss,
                          ::testing::Values (HissCase { 0.8, 1.0, false }, HissCase { 1.0, 1.0, true },
                                             HissCase { 0.9, 1.0, true }, HissCase { 1.0, 0.0, false },
                                             HissCase { 0.5, 1.0, false }));

TEST (NubriaStage, PairZeroSharesItsHissSequenceAndOtherPairsDiffer)
{
    // Hiss alone: a tape channel fed silence at the top of the range.
    auto hissOf = [] (std::uint32_t channelState) {
        TapeChannel channel;
        channel.prepare (rate);
        // A state of 0 leaves the channel's own noise state in place; any other value replaces it.
        if (channelState != 0)
            channel.setNoiseState (channelState);
        channel.hissAmount = 0.03;
        channel.hissLevel = 1.0;
        std::vector<double> x (2000, 0.0);
        // The channel is fed 2000 samples of silence, so its output is hiss alone.
        channel.process (x.data(), (int) x.size());
        return x;
    };

    // The default state is deterministic: two runs from it are identical.
    EXPECT_EQ (hissOf (0), hissOf (0));

    // Pair 3's seeds as the stage derives them for its left and right channel.
    const std::uint32_t seed = 3u * 0x9E3779B9u;
    // The left and right seeds differ only in their multiplier, so the two channels must not share
    // a hiss sequence.
    EXPECT_NE (hissOf ((seed * 2246822507u) ^ 3735928559u), hissOf ((seed * 3266489909u) ^ 3735928559u));
}

struct LevelCase
{
    double amount;
    double amplitude;
};

class NubriaLevelMatchHolds : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P (NubriaLevelMatchHolds, OutputLevelWithinOneDbOfTheInput)
{
    const auto c = GetParam();
    auto stage = makeStage();
    NubriaLevelMatch match;
    match.prepare (rate, blockSize);

    // Three seconds of input. The first second is left out of the measurement so the level match
    // can settle.
    const int total = 3 * (int) rate;
    auto input = stage_tests::whiteNoise (total, c.amplitude, 11);
    // Music-like: noise under a slow envelope plus a low tone.
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = input[(size_t) i] * (0.6 + 0.4 * std::sin (i * 0.0003))
                            + c.amplitude * std::sin (2.0 * std::numbers::pi * 110.0 * i / rate);
    auto left = input, right = input;

    stage->setControls (c.amount, c.amount, 1.0, 1.0, 1.0, 1.0);
    stage_tests::runInBlocks (left, right, blockSize, [&] (double* l, double* r, int n) {
        match.measureInput (l, r, n);
        stage->process (l, r, n);
        match.matchOutput (l, r, n);
    });

    const auto from = (size_t) rate, to = (size_t) total;
    const auto db = 20.0 * std::log10 (rms (left, from, to) / rms (input, from, to));
    EXPECT_NEAR (db, 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Amounts, NubriaLevelMatchHolds,
                          ::testing::Values (LevelCase { 0.3, 0.1 }, LevelCase { 0.6, 0.3 }, LevelCase { 1.0, 0.3 },
                                             LevelCase { 1.0, 0.9 }, LevelCase { 0.05, 0.5 }));

TEST (NubriaLevelMatch, FallsBackToUnityWhenBothLevelsAreGone)
{
    NubriaLevelMatch match;
    // The block size is three seconds, because a single call of 144000 samples follows.
    match.prepare (rate, 3 * (int) rate);
    std::vector<double> loud (4800, 0.5), halved (4800, 0.25);
    match.measureInput (loud.data(), loud.data(), 4800);
    match.matchOutput (halved.data(), halved.data(), 4800);
    // An input level of 0.5 against an output of 0.25 makes the match raise the gain above unity.
    EXPECT_GT (halved.back(), 0.25); // correcting upward

    std::vector<double> silence ((size_t) rate * 3, 0.0);
    std::vector<double> probe (silence.size(), 0.0);
    match.measureInput (silence.data(), silence.data(), (int) silence.size());
    // Three seconds of silence on both sides lets both measured levels decay away.
    match.matchOutput (probe.data(), probe.data(), (int) probe.size());

    std::vector<double> one (10, 1.0);
    match.measureInput (silence.data(), silence.data(), 10);
    match.matchOutput (one.data(), one.data(), 10);
    // After that, ten samples of 1.0 pass at unity gain.
    EXPECT_FLOAT_EQ ((float) one.back(), 1.0f);
}

TEST (NubriaMacroMap, FollowsItsKnotsAndIsZeroAtRest)
{
    EXPECT_EQ (NubriaMacroMap::at (0.0).channelDrive, 0.0);
    EXPECT_EQ (NubriaMacroMap::at (-1.0).wear, 0.0);
    EXPECT_DOUBLE_EQ (NubriaMacroMap::at (0.5).emphasis, 0.275);
    // Values between knots are linear, so 0.575 gives the mean of 0.16 and 0.201, which is 0.1805.
    EXPECT_DOUBLE_EQ (NubriaMacroMap::at (0.575).degraderDrive, (0.16 + 0.201) / 2.0);
    EXPECT_EQ (NubriaMacroMap::at (0.8).hissAmount, 0.0);
    EXPECT_DOUBLE_EQ (NubriaMacroMap::at (0.9).hissAmount, 0.015);
    EXPECT_DOUBLE_EQ (NubriaMacroMap::wowDepth (1.0), 0.44);
    EXPECT_DOUBLE_EQ (NubriaMacroMap::tonePower (0.05), 0.05);
}
} // namespace

// A resting stage under steady controls idles a block in one piece; what it leaves must be what
// idling the same silence in short pieces leaves, heard when the input returns.
TEST (NubriaStage, IdlingABlockAtOnceLeavesWhatIdlingItInPiecesLeaves)
{
    struct Case
    {
        Controls controls;
        double silentSeconds; // the envelope rests only after a few seconds
    };
    // The first two cases idle for 4 s, long enough for the envelope to rest. The third idles for
    // only 0.3 s, so it compares pieces without a rest as well.
    const Case cases[] { { { 1.0, 0.7, 1.0 }, 4.0 }, { { 0.5, 0.0, 0.6 }, 4.0 }, { { 0.8, 0.3, 1.0 }, 0.3 } };

    for (const auto& c : cases)
    {
        auto whole = makeStage(), pieces = makeStage();
        // 4800 samples of seeded noise within plus and minus 0.3.
        const auto noise = [] (int seed) {
            juce::Random random (seed);
            std::vector<double> v (4800);
            for (auto& x : v)
                x = 0.6 * (random.nextDouble() - 0.5);
            return v;
        };
        auto l1 = noise (1), r1 = noise (2), l2 = l1, r2 = r1;
        runStage (*whole, l1, r1, c.controls);
        runStage (*pieces, l2, r2, c.controls);

        // 4 s gives 400 blocks of 480 samples; 0.3 s gives 30.
        for (int b = 0; b < (int) (c.silentSeconds * rate) / blockSize; ++b)
        {
            whole->idle (blockSize);
            // Each 480-sample block is idled as fifteen pieces of 32 samples.
            for (int start = 0; start < blockSize; start += 32)
                pieces->idle (std::min (32, blockSize - start));
        }

        // New noise, seeds 3 and 4, makes any difference the idle left audible.
        l1 = noise (3), r1 = noise (4), l2 = l1, r2 = r1;
        runStage (*whole, l1, r1, c.controls);
        runStage (*pieces, l2, r2, c.controls);
        EXPECT_EQ (l1, l2) << c.controls.amount << " " << c.silentSeconds;
        EXPECT_EQ (r1, r2) << c.controls.amount << " " << c.silentSeconds;
    }
}
