#include "dsp/stages/PairPositioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace twdsp;

namespace
{
constexpr double rate = 48000.0;

/** Glides to the target for a second, then sends 1 into one input channel. */
std::pair<double, double> settledOutput (bool linked, double targetX, bool fromLeft)
{
    PairPositioner positioner (linked);
    std::vector<double> l (480), r (480);
    for (int block = 0; block < 100; ++block)
    {
        std::fill (l.begin(), l.end(), fromLeft ? 1.0 : 0.0);
        std::fill (r.begin(), r.end(), fromLeft ? 0.0 : 1.0);
        positioner.process (l.data(), r.data(), 480, targetX, rate);
    }
    return { l.back(), r.back() };
}

TEST (PairPositioner, FullyRightSendsTheLeftChannelEntirelyRight)
{
    const auto [left, right] = settledOutput (false, 1.0, true);
    EXPECT_NEAR (left, 0.0, 1e-12);
    EXPECT_NEAR (right, 1.0, 1e-12);
}

TEST (PairPositioner, LinkedChannelsMeetAtNoMoreThanTheirJointPower)
{
    const auto fromLeft = settledOutput (true, 1.0, true);
    const auto fromRight = settledOutput (true, 1.0, false);
    EXPECT_NEAR (fromLeft.second, 1.0 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (fromRight.second, 1.0 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (fromLeft.first, 0.0, 1e-12);
}

TEST (PairPositioner, CentreLeavesTheSignalUntouched)
{
    PairPositioner positioner;
    std::vector<double> l { 0.1, -0.2, 0.3 }, r { 0.4, 0.5, -0.6 };
    const auto inL = l, inR = r;
    positioner.process (l.data(), r.data(), 3, 0.0, rate);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);
}

TEST (PairPositioner, GlidesOverTwentyMilliseconds)
{
    PairPositioner positioner;
    std::vector<double> l (480, 0.0), r (480, 0.0);
    positioner.process (l.data(), r.data(), 480, 1.0, rate);
    EXPECT_NEAR (positioner.getPosition(), 1.0 - std::exp (-0.5), 1e-9);

    // Back to the centre: it lands there and then stops acting.
    for (int block = 0; block < 100; ++block)
        positioner.process (l.data(), r.data(), 480, 0.0, rate);
    EXPECT_EQ (positioner.getPosition(), 0.0);
    std::vector<double> probe { 0.25 }, other { 0.5 };
    positioner.process (probe.data(), other.data(), 1, 0.0, rate);
    EXPECT_EQ (probe[0], 0.25);
    EXPECT_EQ (other[0], 0.5);
}
} // namespace
