/*
 * Fits and evaluates the spring's in-line loss filter. fit works one band at a time: the 50 Hz
 * target sets a flat loss, 1 kHz the shelf cut, 5 kHz the smoother's pole and 8 kHz the low-pass
 * corner. Each is solved with the others held, and eight rounds let them settle before the results
 * become float coefficients. The helpers return each stage's loss in positive dB at a
 * FrequencyPoint that caches the unit delays. attenuationDb multiplies the fitted stages' power
 * gains to check the result.
 */
#include "dsp/types/spring/SpringLossFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace twdsp
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// The floor keeps log10 finite when the power is zero, which gives 3000 dB.
double powerToDb (double power) noexcept { return -10.0 * std::log10 (std::max (power, 1e-300)); }

/** A frequency the fit evaluates filters at many times: its unit delays, worked out once. */
struct FrequencyPoint
{
    explicit FrequencyPoint (double radians) : w (radians), cosW (std::cos (radians)), z1 (std::polar (1.0, -radians)), z2 (std::polar (1.0, -2.0 * radians)) {}

    double w, cosW;
    std::complex<double> z1, z2;
};

// Power gain |H|^2 of a biquad at f, with numerator and denominator evaluated through the cached
// unit delays.
double biquadPower (double b0, double b1, double b2, double a1, double a2, const FrequencyPoint& f) noexcept
{
    return std::norm (b0 + b1 * f.z1 + b2 * f.z2) / std::norm (1.0 + a1 * f.z1 + a2 * f.z2);
}

struct ShelfCoefficients
{
    double b0, b1, a1;
};

// The shelf's prewarped corner: 2 fs tan (w / 2) for 100 Hz.
double shelfCorner (double fs) noexcept { return 2.0 * fs * std::tan (twoPi * 50.0 / fs); }

// Bilinear transform of (d s + W) / (s + W) with its corner prewarped to 100 Hz: keeps the low end
// and cuts the rest by S dB.
ShelfCoefficients shelfFor (double cutDb, double fs, double corner) noexcept
{
    // d is the gain at Nyquist; a 6 dB cut gives about 0.5. Negative cuts count as zero, so d
    // stays in (0, 1].
    const auto d = std::pow (10.0, -std::max (cutDb, 0.0) / 20.0);
    const auto k = 2.0 * fs;
    const auto w = corner;
    // At z = 1, (b0 + b1) / (1 + a1) is 2w / 2w = 1, so the low end passes unchanged; at z = -1 it
    // is d.
    return { (d * k + w) / (k + w), (w - d * k) / (k + w), (w - k) / (k + w) };
}

double shelfAttenuation (double cutDb, const FrequencyPoint& f, double fs, double corner) noexcept
{
    const auto c = shelfFor (cutDb, fs, corner);
    return powerToDb (biquadPower (c.b0, c.b1, 0.0, c.a1, 0.0, f));
}

// Loss of the one-pole y = p y + (1 - p) x, whose power gain is (1 - p)^2 / (1 - 2 p cos w + p^2).
// It is zero at DC and at p = 0.
double smootherAttenuation (double p, const FrequencyPoint& f) noexcept
{
    return 10.0 * std::log10 ((1.0 - 2.0 * p * f.cosW + p * p) / ((1.0 - p) * (1.0 - p)));
}

struct LowPassCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

LowPassCoefficients lowPassFor (double hz, double fs) noexcept
{
    const auto w0 = twoPi * hz / fs;
    const auto cosW = std::cos (w0);
    // Dividing by 1.4142 makes alpha equal sin(w0) / (2 Q) with Q near 0.7071.
    const auto alpha = std::sin (w0) / 1.4142;
    const auto a0 = 1.0 + alpha;
    return { (1.0 - cosW) / 2.0 / a0, (1.0 - cosW) / a0, (1.0 - cosW) / 2.0 / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
}

double lowPassAttenuation (double hz, const FrequencyPoint& f, double fs) noexcept
{
    // Corners at or above 0.49 fs mean no low-pass at all, matching the identity coefficients fit
    // stores in that case.
    if (hz >= 0.49 * fs)
        return 0.0;
    const auto c = lowPassFor (hz, fs);
    return powerToDb (biquadPower (c.b0, c.b1, c.b2, c.a1, c.a2, f));
}
} // namespace

void SpringLossFilter::fit (const Targets& t, double fs) noexcept
{
    const FrequencyPoint w50 (twoPi * 50.0 / fs);
    const FrequencyPoint w1k (twoPi * 1000.0 / fs);
    const FrequencyPoint w5k (twoPi * std::min (5000.0, 0.4 * fs) / fs);
    const auto hz8k = std::min (8000.0, 0.44 * fs);
    const FrequencyPoint w8k (twoPi * hz8k / fs);
    const auto corner = shelfCorner (fs);
    const auto shelfAttenuation = [fs, corner] (double cutDb, const FrequencyPoint& f) { return ::twdsp::shelfAttenuation (cutDb, f, fs, corner); };
    // Shelf loss at 1 kHz per dB of cut; fit divides the remaining 1 kHz loss by it to get a cut,
    // and the floor avoids dividing by zero.
    const auto oneDbShelfAt1k = std::max (shelfAttenuation (1.0, w1k), 1e-6);

    // Starting point: the cut is the 1 kHz excess over 50 Hz, with no smoother and no low-pass.
    double cut = std::max (t.at1k - t.at50, 0.0), p = 0.0, lowPassHz = 0.49 * fs, flatLoss = 0.0;

    for (int round = 0; round < 8; ++round)
    {
        // The flat gain takes whatever the other stages leave of the 50 Hz target. Its floor
        // allows only a slight negative loss, that is, a small boost.
        flatLoss = std::max (t.at50 - shelfAttenuation (cut, w50) - lowPassAttenuation (lowPassHz, w50, fs) - smootherAttenuation (p, w50),
                             -0.08035714285714285);

        cut = std::max ((t.at1k - flatLoss - lowPassAttenuation (lowPassHz, w1k, fs) - smootherAttenuation (p, w1k)) / oneDbShelfAt1k, 0.0);

        const auto rest5k = t.at5k - flatLoss - shelfAttenuation (cut, w5k) - lowPassAttenuation (lowPassHz, w5k, fs);
        // f is the power ratio the smoother must still supply at 5 kHz; a ratio of one or less
        // means p = 0.
        const auto f = std::pow (10.0, std::max (rest5k, 0.0) / 10.0);
        if (f > 1.000000001)
        {
            // Setting (1 - 2 p cos w + p^2) / (1 - p)^2 = f gives p^2 - 2 g p + 1 = 0 with this g.
            // Its roots multiply to one, and the smaller root g - sqrt(g^2 - 1) is kept, clamped
            // to at most 0.98.
            const auto g = (f - w5k.cosW) / (f - 1.0);
            p = std::clamp (g - std::sqrt (std::max (g * g - 1.0, 0.0)), 0.0, 0.98);
        }
        else
        {
            p = 0.0;
        }

        const auto rest8k = t.at8k - flatLoss - shelfAttenuation (cut, w8k) - smootherAttenuation (p, w8k);
        // If even the highest corner tried already loses at least what 8 kHz still needs, the
        // low-pass is left out.
        if (lowPassAttenuation (0.485 * fs, w8k, fs) >= rest8k)
        {
            lowPassHz = 0.49 * fs;
        }
        else
        {
            // Bisection between just above the 8 kHz point and 0.485 fs. A corner that loses more
            // than needed moves lo up, because raising the corner lowers the loss. Forty halvings
            // shrink the span by 2^40.
            double hi = 0.485 * fs, lo = std::min (1.02 * hz8k, 0.485 * fs);
            for (int step = 0; step < 40; ++step)
            {
                const auto mid = 0.5 * (lo + hi);
                if (lowPassAttenuation (mid, w8k, fs) > rest8k)
                    lo = mid;
                else
                    hi = mid;
            }
            lowPassHz = 0.5 * (lo + hi);
        }
    }

    const auto shelf = shelfFor (cut, fs, corner);
    shelfB0 = (float) shelf.b0;
    shelfB1 = (float) shelf.b1;
    shelfA1 = (float) shelf.a1;
    smoother = (float) p;
    // The designed corner is held at or below 0.45 fs.
    const auto lp = lowPassHz >= 0.49 * fs ? LowPassCoefficients {} : lowPassFor (std::min (0.45 * fs, lowPassHz), fs);
    lpB0 = (float) lp.b0;
    lpB1 = (float) lp.b1;
    lpB2 = (float) lp.b2;
    lpA1 = (float) lp.a1;
    lpA2 = (float) lp.a2;
    // A flat loss of 6 dB becomes a linear gain of about 0.501.
    gain = (float) std::pow (10.0, -flatLoss / 20.0);
}

double SpringLossFilter::attenuationDb (double hz, double fs) const noexcept
{
    const FrequencyPoint f (twoPi * hz / fs);
    const auto shelfPower = biquadPower (shelfB0, shelfB1, 0.0, shelfA1, 0.0, f);
    // The smoother's power gain, the reciprocal of the ratio that smootherAttenuation takes the
    // log of.
    const auto smootherPower = std::pow (1.0 - smoother, 2.0) / (1.0 - 2.0 * smoother * f.cosW + (double) smoother * smoother);
    const auto lowPassPower = biquadPower (lpB0, lpB1, lpB2, lpA1, lpA2, f);
    return powerToDb (shelfPower * smootherPower * lowPassPower * (double) gain * gain);
}
} // namespace twdsp
