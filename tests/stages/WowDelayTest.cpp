#include "StageTestSupport.h"

#include "dsp/stages/character/NubriaMacroMap.h"
#include "dsp/stages/character/WowDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace twdsp;

namespace
{
constexpr double rate = 48000.0;

struct WowCase
{
    double rateHz;
    double randomAmount;
};

class WowEcho : public ::testing::TestWithParam<WowCase>
{
};

// At the deepest setting the delay swings by a few samples around one sample; nothing may come
// out much later than that, in particular no echo a ring length (0.1 s) late.
TEST_P (WowEcho, ImpulseNeverReturnsBeyondTheSwing)
{
    const auto c = GetParam();
    WowDelay wow;
    wow.setDecorrelation (0.3, 1.1, 2.0, 0x9E3779B9u);
    wow.prepare (rate);
    wow.setControls (std::pow (NubriaMacroMap::wowDepth (1.0), 3.0), c.rateHz, c.randomAmount);

    const int total = (int) (0.5 * rate);
    std::vector<double> left ((size_t) total, 0.0), right ((size_t) total, 0.0);
    for (int i = 0; i < total; i += 12000) // several impulses so that every phase of the swing is seen
        left[(size_t) i] = right[(size_t) i] = 1.0;

    stage_tests::runInBlocks (left, right, 256, [&] (double* l, double* r, int n) { wow.process (l, r, n); });

    constexpr int reach = 200;
    for (int i = 0; i < total; ++i)
    {
        const auto sinceImpulse = i % 12000;
        if (sinceImpulse > reach)
        {
            ASSERT_EQ (left[(size_t) i], 0.0) << "sample " << i;
            ASSERT_EQ (right[(size_t) i], 0.0) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, WowEcho,
                          ::testing::Values (WowCase { 0.1, 1.0 }, WowCase { 4.0, 0.0 }, WowCase { 4.0, 4.0 },
                                             WowCase { 0.001, 4.0 }));

TEST (WowDelay, WithoutDepthTheSignalPassesUnchanged)
{
    WowDelay wow;
    wow.prepare (rate);
    wow.setControls (0.0, 1.0, 1.0);
    auto left = stage_tests::whiteNoise (3000, 1.0, 2);
    auto right = stage_tests::whiteNoise (3000, 1.0, 3);
    const auto inLeft = left, inRight = right;
    stage_tests::runInBlocks (left, right, 333, [&] (double* l, double* r, int n) { wow.process (l, r, n); });
    EXPECT_EQ (left, inLeft);
    EXPECT_EQ (right, inRight);
}

// Without the random part, the same settings give the same wander every time.
TEST (WowDelay, WithoutRandomnessTheWanderIsRepeatable)
{
    auto render = [] (std::uint32_t seed) {
        WowDelay wow;
        wow.setDecorrelation (0.0, 0.0, 0.0, seed);
        wow.prepare (rate);
        wow.setControls (0.05, 2.0, 0.0);
        auto left = stage_tests::whiteNoise (9600, 0.5, 4);
        auto right = left;
        stage_tests::runInBlocks (left, right, 100, [&] (double* l, double* r, int n) { wow.process (l, r, n); });
        return left;
    };
    EXPECT_EQ (render (1), render (12345));
}

// An idle on silence stands in for processing that silence: what follows must come out the same,
// bit for bit, whatever the depth (none, shallow, deepest) and the random amount.
TEST (WowDelay, IdlingOnSilenceLeavesItWhereProcessingSilenceWould)
{
    for (const auto [depth, random] : { std::pair { 0.0, 1.0 }, std::pair { 0.085184, 1.0 }, std::pair { 0.085184, 4.0 } })
    {
        auto outputAfterSilence = [depth, random] (bool idle) {
            WowDelay wow;
            wow.setDecorrelation (0.4, 1.1, 2.5, 77);
            wow.prepare (rate);
            wow.setControls (depth, 3.0, random);
            std::vector<double> silentLeft (7000, 0.0), silentRight (7000, 0.0);
            if (idle)
                wow.idle ((int) silentLeft.size());
            else
                wow.process (silentLeft.data(), silentRight.data(), (int) silentLeft.size());

            auto left = stage_tests::whiteNoise (4800, 0.5, 9);
            auto right = stage_tests::whiteNoise (4800, 0.5, 10);
            stage_tests::runInBlocks (left, right, 480, [&] (double* l, double* r, int n) { wow.process (l, r, n); });
            left.insert (left.end(), right.begin(), right.end());
            return left;
        };
        EXPECT_EQ (outputAfterSilence (true), outputAfterSilence (false)) << "depth " << depth << ", random " << random;
    }
}
} // namespace
