/*
 * Checks the low- and high-shelf setters of BiquadSection. Each shelf must reach its full gain on
 * its own side, stay at 0 dB on the other and pass half its decibel gain at the corner frequency.
 */
#include "dsp/common/BiquadSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
double gainDbAt (const twdsp::BiquadSection& s, double w)
{
    // z stands for e^(-jw), the one-sample delay on the unit circle; the denominator takes a0 as
    // 1.
    const auto z = std::polar (1.0, -w);
    return 20.0 * std::log10 (std::abs ((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z)));
}
} // namespace

TEST (BiquadShelf, ShelvesReachTheirGainOnTheirSideAndStayFlatOnTheOther)
{
    struct Case { bool low; double hz, db, q; };
    const Case cases[] { { true, 94.7, 6.0, 0.996 }, { true, 200.0, -12.0, 0.7 }, { false, 5432.0, -20.0, 0.704 }, { false, 3000.0, 9.0, 1.2 } };
    const double rate = 48000.0, pi = std::numbers::pi;
    for (const auto& c : cases)
    {
        twdsp::BiquadSection s;
        // Example: 94.7 Hz at 48 kHz gives w ≈ 0.0124 radians per sample.
        const auto w = 2.0 * pi * c.hz / rate;
        if (c.low)
            s.setLowShelf (w, c.q, c.db);
        else
            s.setHighShelf (w, c.q, c.db);
        EXPECT_NEAR (gainDbAt (s, 0.0), c.low ? c.db : 0.0, 1e-9) << c.hz;
        EXPECT_NEAR (gainDbAt (s, pi), c.low ? 0.0 : c.db, 1e-9) << c.hz;
        EXPECT_NEAR (gainDbAt (s, w), c.db / 2.0, 1e-9) << c.hz; // half the gain at the corner
    }
}
