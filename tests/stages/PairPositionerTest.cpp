/*
 * Tests a positioner that pans a stereo pair in place toward a target position, gliding there with
 * a 20 ms time constant. settledOutput runs 100 blocks of 480 samples, which is one second at 48
 * kHz, with a constant 1 in one input channel, then reads the last sample of each channel. The
 * tests cover both the unlinked and the linked gains at the right edge, the centre leaving samples
 * untouched, the size of one glide step, the glide stopping exactly on the centre, and output that
 * does not depend on chunk length.
 */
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
    // The flag chooses the linked mode tested below.
    PairPositioner positioner (linked);
    std::vector<double> l (480), r (480);
    // Each block is refilled because process overwrites the buffers in place.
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
    // At the right edge each linked input alone reaches the right output at 1/sqrt(2), about
    // 0.7071.
    EXPECT_NEAR (fromLeft.second, 1.0 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (fromRight.second, 1.0 / std::sqrt (2.0), 1e-12);
    // None of the left input is left in the left output.
    EXPECT_NEAR (fromLeft.first, 0.0, 1e-12);
}

TEST (PairPositioner, CentreLeavesTheSignalUntouched)
{
    PairPositioner positioner;
    std::vector<double> l { 0.1, -0.2, 0.3 }, r { 0.4, 0.5, -0.6 };
    const auto inL = l, inR = r;
    // A target of 0 from the start position of 0 must leave all three samples bit-identical.
    positioner.process (l.data(), r.data(), 3, 0.0, rate);
    EXPECT_EQ (l, inL);
    EXPECT_EQ (r, inR);
}

TEST (PairPositioner, GlidesOverTwentyMilliseconds)
{
    // The glide moves a whole step of its grid at the step's start, whatever the chunk.
    PairPositioner positioner;
    std::vector<double> l (480, 0.0), r (480, 0.0);
    positioner.process (l.data(), r.data(), 480, 1.0, rate);
    // Expects exactly one step of a one-pole glide whose time constant is 960 samples (0.02 *
    // 48000).
    EXPECT_NEAR (positioner.getPosition(), 1.0 - std::exp (-MatrixGlide::stepLength / (0.02 * rate)), 1e-9);

    // Back to the centre: it lands there and then stops acting.
    for (int block = 0; block < 100; ++block)
        positioner.process (l.data(), r.data(), 480, 0.0, rate);
    // The position must be exactly 0, not merely close to it, so the glide snaps onto its target.
    EXPECT_EQ (positioner.getPosition(), 0.0);
    std::vector<double> probe { 0.25 }, other { 0.5 };
    // Once the positioner sits on the centre, even a one-sample block must pass through unchanged.
    positioner.process (probe.data(), other.data(), 1, 0.0, rate);
    EXPECT_EQ (probe[0], 0.25);
    EXPECT_EQ (other[0], 0.5);
}

// A position gliding from the centre toward its target sounds the same in chunks of any length.
TEST (PairPositioner, GlideDoesNotDependOnTheChunks)
{
    // Deterministic sin and cos inputs with a target of -0.8, so the glide runs through the whole
    // 4000 samples.
    const auto render = [] (int chunk)
    {
        PairPositioner positioner { true };
        std::vector<double> l (4000), r (4000);
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = std::sin (0.01 * (double) i);
            r[i] = std::cos (0.013 * (double) i);
        }
        for (int start = 0; start < (int) l.size(); start += chunk)
        {
            const int n = std::min (chunk, (int) l.size() - start);
            positioner.process (l.data() + start, r.data() + start, n, -0.8, rate);
        }
        return std::pair { l, r };
    };

    // Chunks of 512 serve as the reference; 1, 97, 480 and 500 must match it bit for bit.
    const auto reference = render (512);
    for (const int chunk : { 1, 97, 480, 500 })
    {
        const auto [l, r] = render (chunk);
        EXPECT_EQ (l, reference.first) << "chunks of " << chunk;
        EXPECT_EQ (r, reference.second) << "chunks of " << chunk;
    }
}
} // namespace
