#pragma once

// Measurements on impulse responses of the spring's filters and waveguides.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace spring_test
{
/** Group delay in samples of a finite impulse response at w radians per sample, from its spectrum:
    Re(DFT(n h[n]) / DFT(h[n])). */
inline double measuredGroupDelay (const std::vector<float>& h, double w)
{
    std::complex<double> spectrum, ramped;
    for (size_t n = 0; n < h.size(); ++n)
    {
        const auto e = std::polar ((double) h[n], -w * (double) n);
        spectrum += e;
        ramped += (double) n * e;
    }
    return (ramped / spectrum).real();
}

inline double magnitudeAt (const std::vector<float>& h, double w)
{
    std::complex<double> spectrum;
    for (size_t n = 0; n < h.size(); ++n)
        spectrum += std::polar ((double) h[n], -w * (double) n);
    return std::abs (spectrum);
}

/** Time (samples) at which the envelope of x near hz peaks within [from, to): x is shifted down by hz
    and smoothed over a window of the given length, a narrow band around hz. */
inline double bandPeakTime (const std::vector<float>& x, double hz, double fs, int from, int to, int window)
{
    std::vector<std::complex<double>> shifted (x.size());
    for (size_t n = 0; n < x.size(); ++n)
        shifted[n] = std::polar ((double) x[n], -2.0 * std::numbers::pi * hz / fs * (double) n);

    std::complex<double> sum;
    double best = -1.0, bestTime = 0.0;
    for (int n = 0; n < (int) x.size(); ++n)
    {
        sum += shifted[(size_t) n];
        if (n >= window)
            sum -= shifted[(size_t) (n - window)];
        const auto centre = n - window / 2;
        if (centre >= from && centre < to && std::abs (sum) > best)
        {
            best = std::abs (sum);
            bestTime = centre;
        }
    }
    return bestTime;
}
} // namespace spring_test
