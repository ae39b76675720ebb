/*
 * Checks the real-input FFT against a double-precision direct DFT, checks that inverse after
 * forward returns the signal, and checks that the vectorised butterflies and the fast RealFft
 * paths give bytes identical to their scalar references. Every input comes from noise, whose fixed
 * seeds make each run see the same samples. The forward output is packed into two arrays of n / 2
 * floats: bins 1 to n / 2 - 1 go to re[k] and im[k], while re[0] carries the purely real DC bin
 * and im[0] the purely real Nyquist bin.
 */
#include "dsp/reverse/FftButterflies.h"
#include "dsp/reverse/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    // Uniform samples in [-1, 1) from a Mersenne Twister seeded with seed, so the same seed gives
    // the same vector on each run.
    std::vector<float> noise (int n, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        std::vector<float> v ((size_t) n);
        for (auto& x : v)
            x = d (rng);
        return v;
    }
}

TEST (RealFft, MatchesTheDirectTransformInThePackedLayout)
{
    for (int order : { 2, 3, 5, 8 })
    {
        const int n = 1 << order;
        const auto x = noise (n, (unsigned) order);
        std::vector<float> re ((size_t) n / 2), im ((size_t) n / 2);
        twdsp::RealFft fft (order);
        fft.forward (x.data(), re.data(), im.data());

        // Bins run to n / 2 inclusive; for order 3, n = 8, bin 0 is read from re[0], bin 4 from
        // im[0] with a zero imaginary part, and bins 1 to 3 from re[k] and im[k].
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int t = 0; t < n; ++t)
                sum += (double) x[(size_t) t] * std::polar (1.0, -2.0 * M_PI * k * t / n);

            const std::complex<double> got = k == 0       ? std::complex<double> (re[0], 0.0)
                                             : k == n / 2 ? std::complex<double> (im[0], 0.0)
                                                          : std::complex<double> (re[(size_t) k], im[(size_t) k]);
            // An absolute bound of 1e-4 on each part, for inputs in [-1, 1) and bins whose
            // magnitude can reach n, which is 256 at order 8.
            EXPECT_NEAR (got.real(), sum.real(), 1e-4) << "order " << order << " bin " << k;
            EXPECT_NEAR (got.imag(), sum.imag(), 1e-4) << "order " << order << " bin " << k;
        }
    }
}

TEST (RealFft, InverseRestoresTheInput)
{
    for (int order : { 2, 6, 11, 14 })
    {
        const int n = 1 << order;
        const auto x = noise (n, 100u + (unsigned) order);
        std::vector<float> re ((size_t) n / 2), im ((size_t) n / 2), back ((size_t) n);
        twdsp::RealFft fft (order);
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), back.data());

        double worst = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, (double) std::abs (back[i] - x[i]));
        // The bound of 2e-6 against inputs of magnitude below 1 holds only if inverse applies the
        // 1 / n scaling itself.
        EXPECT_LT (worst, 2e-6) << "order " << order;
    }
}

// Every path of the vector stages: sizes below the vector width, a lone first pair of stages, an
// odd and an even count of stages after them; forward and conjugate twiddles.
TEST (FftButterflies, VectorStagesMatchTheScalarReferenceBitForBit)
{
    for (int size : { 2, 4, 8, 16, 32, 64, 128, 8192 })
        for (float sign : { 1.0f, -1.0f })
        {
            std::vector<float> cosines, sines;
            // One table entry per butterfly position in each stage: h runs 1, 2, 4 up to size / 2,
            // so size 8 gives 1 + 2 + 4 = 7 cosines and 7 sines, laid out stage after stage.
            for (int h = 1; h < size; h *= 2)
                for (int j = 0; j < h; ++j)
                {
                    cosines.push_back ((float) std::cos (M_PI * j / h));
                    sines.push_back (sign * (float) -std::sin (M_PI * j / h));
                }

            auto re = noise (size, (unsigned) size), im = noise (size, (unsigned) size + 1u);
            auto expectedRe = re, expectedIm = im;
            twdsp::FftButterflies::run (re.data(), im.data(), size, cosines.data(), sines.data());
            twdsp::FftButterflies::runScalar (expectedRe.data(), expectedIm.data(), size, cosines.data(), sines.data());

            // memcmp demands identical bits, so even a different sign of zero or a rounding step
            // taken in another order fails.
            EXPECT_EQ (std::memcmp (re.data(), expectedRe.data(), re.size() * sizeof (float)), 0) << "size " << size << " sign " << sign;
            EXPECT_EQ (std::memcmp (im.data(), expectedIm.data(), im.size() * sizeof (float)), 0) << "size " << size << " sign " << sign;
        }
}

TEST (RealFft, VectorPathsMatchTheScalarReferenceBitForBit)
{
    for (int order : { 2, 3, 4, 6, 7, 14 })
    {
        const int n = 1 << order;
        const auto x = noise (n, 200u + (unsigned) order);
        // reference is built with the extra true argument, and the default-built fast instance
        // must match it byte for byte.
        twdsp::RealFft fast (order), reference (order, true);

        std::vector<float> re ((size_t) n / 2), im ((size_t) n / 2), expectedRe = re, expectedIm = im;
        fast.forward (x.data(), re.data(), im.data());
        reference.forward (x.data(), expectedRe.data(), expectedIm.data());
        EXPECT_EQ (std::memcmp (re.data(), expectedRe.data(), re.size() * sizeof (float)), 0) << "order " << order;
        EXPECT_EQ (std::memcmp (im.data(), expectedIm.data(), im.size() * sizeof (float)), 0) << "order " << order;

        // The inverse of an arbitrary spectrum, not only of a real signal's.
        const auto spectrumRe = noise (n / 2, 300u + (unsigned) order), spectrumIm = noise (n / 2, 400u + (unsigned) order);
        std::vector<float> back ((size_t) n), expectedBack ((size_t) n);
        fast.inverse (spectrumRe.data(), spectrumIm.data(), back.data());
        reference.inverse (spectrumRe.data(), spectrumIm.data(), expectedBack.data());
        EXPECT_EQ (std::memcmp (back.data(), expectedBack.data(), back.size() * sizeof (float)), 0) << "order " << order;
    }
}
