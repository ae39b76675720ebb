/*
 * Checks the surround panner's pure functions against worked numbers. buildMatrix and
 * buildLinkedMatrix turn an x,y position and a layout given as azimuths into an out-by-in gain
 * matrix read through matrixIndex. adjacentGains pans one direction between neighbouring speakers,
 * and smoothPosition glides a position toward its target. The cases cover the centre as identity,
 * stereo and front-only layouts, the rear gap, constant power per input, bounded sums of linked
 * pairs, and the glide's time constant and landing.
 */
#include "dsp/stages/SurroundPanner.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

using namespace twdsp::SurroundPanner;

namespace
{
using Matrix = std::array<double, matrixSize>;

// Reads one gain, output row by input column, through the panner's own index function so the tests
// follow whatever layout the matrix uses.
double at (const Matrix& m, int out, int in) { return m[(size_t) matrixIndex (out, in)]; }

// m starts uninitialised, so the centre test's zeros past the layout's count rely on buildMatrix
// writing every entry up to maxSpeakers.
Matrix matrixFor (double x, double y, std::initializer_list<float> azimuths)
{
    Matrix m;
    buildMatrix (x, y, std::data (azimuths), (int) azimuths.size(), m.data());
    return m;
}

// The equal-power gain at a pair's midpoint, about 0.7071: adjacentGains gives cos(t·pi/2) and
// sin(t·pi/2), and t = 0.5 makes both this value.
const double quarter = std::cos (std::numbers::pi / 4.0);

// 5.0 in the order L, C, R, Ls, Rs; each partner entry is the mirrored speaker's index, -1 for the
// centre, which has none.
constexpr std::array<float, 5> fiveZero { -30, 0, 30, -110, 110 };
constexpr std::array<int, 5> fiveZeroPartners { 2, -1, 0, 4, 3 };
// Four mirrored pairs, with the centre at index 2 unpaired.
constexpr std::array<float, 9> nineZero { -30, 30, 0, -90, 90, -150, 150, -60, 60 };
constexpr std::array<int, 9> nineZeroPartners { 1, 0, -1, 4, 3, 6, 5, 8, 7 };
} // namespace

TEST (SurroundPanner, CentreIsTheIdentity)
{
    // At x = y = 0 the first count rows and columns form the identity and every other entry up to
    // maxSpeakers is zero.
    const std::pair<Matrix, int> cases[] { { matrixFor (0, 0, { -30, 30 }), 2 },
                                           { matrixFor (0, 0, { -30, 0, 30, -110, 110 }), 5 } };

    for (const auto& [m, count] : cases)
        for (int out = 0; out < maxSpeakers; ++out)
            for (int in = 0; in < maxSpeakers; ++in)
                EXPECT_EQ (at (m, out, in), out == in && out < count ? 1.0 : 0.0);

    // A single speaker has nowhere to go.
    EXPECT_EQ (at (matrixFor (1, 0, { 0 }), 0, 0), 1.0);
}

TEST (SurroundPanner, StereoMovesTowardTheSide)
{
    // Full right: the left input moves wholly onto the right speaker at gain 1, and the right
    // input stays where it is.
    const auto full = matrixFor (1, 0, { -30, 30 });
    EXPECT_NEAR (at (full, 0, 0), 0.0, 1e-12);
    EXPECT_NEAR (at (full, 1, 0), 1.0, 1e-12);
    EXPECT_NEAR (at (full, 1, 1), 1.0, 1e-12);

    // Halfway, the left input sits at the pair's midpoint with about 0.7071 on each speaker, so
    // its power stays 1.
    const auto half = matrixFor (0.5, 0, { -30, 30 });
    EXPECT_NEAR (at (half, 0, 0), quarter, 1e-12);
    EXPECT_NEAR (at (half, 1, 0), quarter, 1e-12);
    EXPECT_NEAR (at (half, 0, 1), 0.0, 1e-12);
    EXPECT_NEAR (at (half, 1, 1), 1.0, 1e-12);

    const auto left = matrixFor (-1, 0, { -30, 30 });
    EXPECT_NEAR (at (left, 0, 1), 1.0, 1e-12);
    EXPECT_NEAR (at (left, 1, 1), 0.0, 1e-12);

    Matrix linked;
    const float azimuths[] { -30, 30 };
    const int partners[] { 1, 0 };
    // Linked, both inputs land on the right speaker at 1/√2 each, so their coherent sum (1/√2 +
    // 1/√2)² = 2 meets the bound the power test checks, where the unlinked gains of 1 above would
    // give 4.
    buildLinkedMatrix (1, 0, azimuths, partners, 2, linked.data());
    EXPECT_NEAR (at (linked, 1, 0), 1.0 / std::sqrt (2.0), 1e-12);
    EXPECT_NEAR (at (linked, 1, 1), 1.0 / std::sqrt (2.0), 1e-12);
}

TEST (SurroundPanner, FrontOnlyLayoutsIgnoreDepth)
{
    // With only front speakers, y changes nothing, whether it points forward or back.
    EXPECT_EQ (matrixFor (0.3, 0.9, { -30, 0, 30 }), matrixFor (0.3, 0, { -30, 0, 30 }));
    EXPECT_EQ (matrixFor (0, -1, { -30, 0, 30 }), matrixFor (0, 0, { -30, 0, 30 }));
}

TEST (SurroundPanner, BehindTheListenerSitsBetweenTheRearSpeakers)
{
    std::array<double, maxSpeakers> gains {};
    // With wrap on, 180° lies 70° from Rs at 110° and 70° from Ls at -110° (250°), so t = 0.5,
    // both rear speakers get 0.7071 and the front three get nothing.
    adjacentGains (180.0, fiveZero.data(), 5, true, gains.data());
    EXPECT_NEAR (gains[3], quarter, 1e-12);
    EXPECT_NEAR (gains[4], quarter, 1e-12);
    EXPECT_EQ (gains[0] + gains[1] + gains[2], 0.0);

    // At y = -1 every input, the front ones included, goes to the rear pair at equal gains.
    const auto m = matrixFor (0, -1, { -30, 0, 30, -110, 110 });
    for (int in = 0; in < 5; ++in)
    {
        EXPECT_NEAR (at (m, 3, in), quarter, 1e-9) << in;
        EXPECT_NEAR (at (m, 4, in), quarter, 1e-9) << in;
    }
}

TEST (SurroundPanner, AdjacentGainsPanBetweenNeighbours)
{
    struct Case
    {
        double azimuth;
        bool wrap;
        int lower, upper;
        double t;
    };

    // t is the fraction of the way from lower to upper; -170° is 190°, which is 80° past Rs at
    // 110° on the 140° span to Ls at 250°.
    const Case cases[] {
        { 15.0, true, 1, 2, 0.5 },      // between C and R
        { -30.0, true, 0, 1, 0.0 },     // on L
        { 70.0, true, 2, 4, 0.5 },      // between R and Rs
        { -170.0, true, 4, 3, 80.0 / 140.0 }, // across the back, from Rs to Ls
        { -90.0, false, 0, 0, 0.0 },    // outside the front: the outermost speaker alone
        { 100.0, false, 2, 2, 0.0 },
    };

    for (const auto& c : cases)
    {
        std::array<double, maxSpeakers> gains {};
        const std::array<float, 3> front { -30, 0, 30 };
        // Wrapping cases use 5.0 so the rear gap exists; the others use a front-only three, so
        // directions past ±30° fall outside it.
        adjacentGains (c.azimuth, c.wrap ? fiveZero.data() : front.data(), c.wrap ? 5 : 3, c.wrap, gains.data());

        if (c.lower == c.upper)
        {
            EXPECT_EQ (gains[(size_t) c.lower], 1.0) << c.azimuth;
            continue;
        }
        EXPECT_NEAR (gains[(size_t) c.lower], std::cos (c.t * std::numbers::pi / 2), 1e-12) << c.azimuth;
        EXPECT_NEAR (gains[(size_t) c.upper], std::sin (c.t * std::numbers::pi / 2), 1e-12) << c.azimuth;
    }
}

TEST (SurroundPanner, KeepsPowerPerInputAndLinkedPairsBounded)
{
    struct Layout
    {
        const float* azimuths;
        const int* partners;
        int count;
    };

    for (const auto& layout : { Layout { fiveZero.data(), fiveZeroPartners.data(), 5 },
                                Layout { nineZero.data(), nineZeroPartners.data(), 9 } })
    {
        // Steps of 0.25 are exact in binary, so the grid lands on -1, 0 and 1 exactly.
        for (double x = -1.0; x <= 1.0; x += 0.25)
        {
            for (double y = -1.0; y <= 1.0; y += 0.25)
            {
                Matrix plain, linked;
                buildMatrix (x, y, layout.azimuths, layout.count, plain.data());
                buildLinkedMatrix (x, y, layout.azimuths, layout.partners, layout.count, linked.data());

                for (int in = 0; in < layout.count; ++in)
                {
                    double power = 0.0;
                    for (int out = 0; out < layout.count; ++out)
                        power += at (plain, out, in) * at (plain, out, in);
                    // In the plain matrix each input's squared gains sum to 1 at every position.
                    EXPECT_NEAR (power, 1.0, 1e-12) << x << "," << y;

                    const int p = layout.partners[in];
                    // Skips the centre (partner -1) and checks each pair once, from its lower
                    // index.
                    if (p <= in)
                        continue;

                    double coherent = 0.0;
                    for (int out = 0; out < layout.count; ++out)
                        coherent += std::pow (at (linked, out, in) + at (linked, out, p), 2.0);
                    EXPECT_LE (coherent, 2.0 + 1e-12) << x << "," << y;
                }
            }
        }
    }
}

TEST (SurroundPanner, PositionGlidesWithTwentyMillisecondsAndLands)
{
    // 480 samples at 48 kHz is 10 ms, half the 20 ms time constant, so a step from 0 toward 1
    // covers 1 - e^-0.5, about 0.393.
    EXPECT_NEAR (smoothPosition (0.0, 1.0, 480, 48000.0), 1.0 - std::exp (-0.5), 1e-12);
    EXPECT_EQ (smoothPosition (0.99995, 1.0, 1, 48000.0), 1.0);
    EXPECT_EQ (smoothPosition (0.0, 0.0, 64, 48000.0), 0.0);

    double x = 1.0;
    int blocks = 0;
    // The 1000-block cap keeps a glide that never lands from hanging the test; the expectation
    // below then fails instead.
    while (x != 0.0 && blocks < 1000)
    {
        x = smoothPosition (x, 0.0, 480, 48000.0);
        ++blocks;
    }
    EXPECT_EQ (x, 0.0);
    EXPECT_LT (blocks, 30);
}
