/*
 * Each designer forms the cookbook coefficients from cos w and alpha = sin w / 2q. setNormalised
 * then divides them all by a0, so process runs with a0 = 1. The filter state is left alone, so a
 * design can change between samples without a reset.
 */
#include "dsp/common/BiquadSection.h"

#include <cmath>

namespace twdsp
{
void BiquadSection::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    // For example, a high-pass at w = pi/2 and q = 0.7071 gives cosW 0, alpha 0.7071 and a0
    // 1.7071, so b0 = 0.5 / 1.7071 = 0.2929.
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

void BiquadSection::setHighPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

void BiquadSection::setLowPass (double w, double q) noexcept
{
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, 1.0 + alpha, -2.0 * cosW, 1.0 - alpha);
}

void BiquadSection::setPeak (double w, double q, double gainDb) noexcept
{
    // a is the square root of the linear gain. At 0 dB, a = 1, the numerator equals the
    // denominator and the section is the identity.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto cosW = std::cos (w);
    const auto alpha = std::sin (w) / (2.0 * q);
    setNormalised (1.0 + alpha * a, -2.0 * cosW, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW, 1.0 - alpha / a);
}

void BiquadSection::setLowShelf (double w, double q, double gainDb) noexcept
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto cosW = std::cos (w);
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * std::sin (w) / (2.0 * q);
    setNormalised (a * ((a + 1.0) - (a - 1.0) * cosW + twoRootAAlpha),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * cosW),
                   a * ((a + 1.0) - (a - 1.0) * cosW - twoRootAAlpha),
                   (a + 1.0) + (a - 1.0) * cosW + twoRootAAlpha,
                   -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                   (a + 1.0) + (a - 1.0) * cosW - twoRootAAlpha);
}

// These are the low shelf's formulas with the sign of every cosW term turned, and with b1 and a1
// negated.
void BiquadSection::setHighShelf (double w, double q, double gainDb) noexcept
{
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto cosW = std::cos (w);
    const auto twoRootAAlpha = 2.0 * std::sqrt (a) * std::sin (w) / (2.0 * q);
    setNormalised (a * ((a + 1.0) + (a - 1.0) * cosW + twoRootAAlpha),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW),
                   a * ((a + 1.0) + (a - 1.0) * cosW - twoRootAAlpha),
                   (a + 1.0) - (a - 1.0) * cosW + twoRootAAlpha,
                   2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                   (a + 1.0) - (a - 1.0) * cosW - twoRootAAlpha);
}
} // namespace twdsp
