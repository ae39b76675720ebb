#include "dsp/reverse/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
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

        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int t = 0; t < n; ++t)
                sum += (double) x[(size_t) t] * std::polar (1.0, -2.0 * M_PI * k * t / n);

            const std::complex<double> got = k == 0       ? std::complex<double> (re[0], 0.0)
                                             : k == n / 2 ? std::complex<double> (im[0], 0.0)
                                                          : std::complex<double> (re[(size_t) k], im[(size_t) k]);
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
        EXPECT_LT (worst, 2e-6) << "order " << order;
    }
}
