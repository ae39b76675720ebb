#include "RealFft.h"

#include <cmath>

namespace twdsp
{

RealFft::RealFft (int order)
    : size (1 << order),
      half (1 << (order - 1)),
      fft (order - 1),
      packed ((size_t) half),
      transformed ((size_t) half),
      twiddleRe ((size_t) half),
      twiddleIm ((size_t) half)
{
    jassert (order >= 2);

    for (int k = 0; k < half; ++k)
    {
        const double phase = -2.0 * juce::MathConstants<double>::pi * k / size;
        twiddleRe[(size_t) k] = (float) std::cos (phase);
        twiddleIm[(size_t) k] = (float) std::sin (phase);
    }
}

// The even samples form the real part and the odd samples the imaginary part of a half-size
// complex block; its transform Z gives E[k] = (Z[k] + conj Z[h-k]) / 2 (even samples) and
// O[k] = (Z[k] - conj Z[h-k]) / 2i (odd samples), and X[k] = E[k] + W^k O[k].
void RealFft::forward (const float* input, float* re, float* im) noexcept
{
    for (int k = 0; k < half; ++k)
        packed[(size_t) k] = { input[2 * k], input[2 * k + 1] };

    fft.perform (packed.data(), transformed.data(), false);

    const auto z0 = transformed[0];
    re[0] = z0.real() + z0.imag();
    im[0] = z0.real() - z0.imag();

    for (int k = 1; k < half; ++k)
    {
        const auto zk = transformed[(size_t) k];
        const auto zm = transformed[(size_t) (half - k)];

        const float evenRe = 0.5f * (zk.real() + zm.real());
        const float evenIm = 0.5f * (zk.imag() - zm.imag());
        const float oddRe = 0.5f * (zk.imag() + zm.imag());
        const float oddIm = -0.5f * (zk.real() - zm.real());

        const float wr = twiddleRe[(size_t) k];
        const float wi = twiddleIm[(size_t) k];

        re[k] = evenRe + wr * oddRe - wi * oddIm;
        im[k] = evenIm + wr * oddIm + wi * oddRe;
    }
}

// The same relations run backwards: E[k] = (X[k] + conj X[h-k]) / 2 and
// O[k] = (X[k] - conj X[h-k]) / 2 * W^-k, packed as Z = E + i O and transformed back.
void RealFft::inverse (const float* re, const float* im, float* output) noexcept
{
    packed[0] = { 0.5f * (re[0] + im[0]), 0.5f * (re[0] - im[0]) };

    for (int k = 1; k < half; ++k)
    {
        const float xr = re[k], xi = im[k];
        const float mr = re[half - k], mi = -im[half - k];

        const float evenRe = 0.5f * (xr + mr);
        const float evenIm = 0.5f * (xi + mi);
        const float dr = 0.5f * (xr - mr);
        const float di = 0.5f * (xi - mi);

        // multiply by conj (W^k)
        const float wr = twiddleRe[(size_t) k];
        const float wi = -twiddleIm[(size_t) k];
        const float oddRe = dr * wr - di * wi;
        const float oddIm = dr * wi + di * wr;

        packed[(size_t) k] = { evenRe - oddIm, evenIm + oddRe };
    }

    fft.perform (packed.data(), transformed.data(), true);

    for (int k = 0; k < half; ++k)
    {
        output[2 * k] = transformed[(size_t) k].real();
        output[2 * k + 1] = transformed[(size_t) k].imag();
    }
}

} // namespace twdsp
