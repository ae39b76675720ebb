/*
 * Checks CoreResampler's setup for each host rate: the reduced host-to-core step ratio, the filter
 * half-lengths, the output delay, and whether the phase rows are exact or interpolated. It also
 * checks that ReverbCoreHost runs its core at the host rate up to 48 kHz and at 48 kHz above, and
 * it measures the response by passing sines through the resampler with the core replaced by a
 * plain copy.
 */
#include "dsp/core/CoreResampler.h"
#include "dsp/core/ReverbCoreHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace twdsp;

TEST (CoreResampler, PreparesFiltersAndDelaysForEachRate)
{
    struct Case
    {
        double rate;
        bool active;
        int64_t m, l;
        int downHalf, upHalf, delay;
        bool exact;
    };
    // hostStep : coreStep is the host rate over 48 kHz, reduced: 88200 / 48000 gives 147 / 80 and
    // 96000 gives 2 / 1, while 96001 / 48000 does not reduce and so falls back to interpolated
    // rows.
    const Case cases[] {
        { 44100.0, false, 1, 1, 0, 0, 0, true },
        { 48000.0, false, 1, 1, 0, 0, 0, true },
        { 88200.0, true, 147, 80, 68, 37, 137, true },
        { 96000.0, true, 2, 1, 74, 37, 149, true },
        { 192000.0, true, 4, 1, 148, 37, 297, true },
        { 96001.0, true, 96001, 48000, 74, 37, 150, false },
    };
    for (const auto& c : cases)
    {
        CoreResampler r;
        r.prepare (c.rate, 512);
        EXPECT_EQ (r.active, c.active) << c.rate;
        EXPECT_EQ (r.hostStep, c.m) << c.rate;
        EXPECT_EQ (r.coreStep, c.l) << c.rate;
        EXPECT_EQ (r.downFilter.halfLength, c.downHalf) << c.rate;
        EXPECT_EQ (r.upFilter.halfLength, c.upHalf) << c.rate;
        EXPECT_EQ (r.outputDelay, c.delay) << c.rate;
        EXPECT_EQ (r.downFilter.exact && r.upFilter.exact, c.exact) << c.rate;
        // The down filter's stride must be a multiple of 4 at every rate.
        EXPECT_EQ (r.downFilter.stride % 4, 0) << c.rate;
    }
    CoreResampler r96;
    r96.prepare (96000.0, 512);
    // For 512-sample host blocks at 96 kHz the core side may take up to 258 samples.
    EXPECT_EQ (r96.maxCoreSamples, 258);
}

TEST (ReverbCoreHost, RunsTheCoreAtTheHostRateUpTo48kAndAt48kAbove)
{
    for (auto [rate, coreRate] : { std::pair { 44100.0, 44100 }, { 48000.0, 48000 }, { 96000.0, 48000 }, { 88200.0, 48000 } })
    {
        ReverbCoreHost host;
        host.prepare (rate, 256);
        ASSERT_NE (host.getCore(), nullptr);
        EXPECT_EQ (host.getCore()->sampleRate, coreRate) << rate;
    }
}

namespace
{
// Runs a stereo sine through the resampler with the core replaced by a wire, and returns the
// output's level at the input frequency and its total level, both relative to the input.
struct ThroughResult
{
    double gainDb, totalDb;
};

ThroughResult passSine (double rate, double hz)
{
    CoreResampler r;
    const int block = 480; // divides 88200, 96000 and 96001 - 1 evenly enough for a one-second run
    r.prepare (rate, block);
    std::vector<float> inL (block), inR (block), outL (block), outR (block);
    // At 96 kHz this gives 200 blocks of 480, about one second.
    const int blocks = (int) rate / block; // the second half spans whole cycles of any whole-Hz sine
    double sinPart = 0, cosPart = 0, total = 0;
    int counted = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (double) (b * block + i) / rate;
            inL[(size_t) i] = inR[(size_t) i] = (float) std::sin (2 * M_PI * hz * t);
        }
        r.process (inL.data(), inR.data(), outL.data(), outR.data(), block,
                   [] (int n, const float* l, const float* rr, float* ol, float* orr) {
                       std::copy (l, l + n, ol);
                       std::copy (rr, rr + n, orr);
                   });
        // The first half is skipped, so the output delay (149 samples at 96 kHz) and the filters'
        // start-up are past before measuring begins.
        if (b < blocks / 2)
            continue;
        for (int i = 0; i < block; ++i)
        {
            const double t = (double) (b * block + i) / rate;
            // Only the left channel is measured; both channels are fed the same sine.
            sinPart += outL[(size_t) i] * std::sin (2 * M_PI * hz * t);
            cosPart += outL[(size_t) i] * std::cos (2 * M_PI * hz * t);
            total += (double) outL[(size_t) i] * outL[(size_t) i];
            ++counted;
        }
    }
    // Over whole cycles, correlating with sin and cos gives sums of A·N/2 in quadrature, so
    // amplitude = 2·hypot / N; a unit sine returns 1, or 0 dB.
    const double amplitude = 2.0 * std::hypot (sinPart, cosPart) / counted;
    // The mean square is doubled so that a unit sine (mean square 0.5) reads 0 dB; the 1e-30 keeps
    // the log finite when the output is silent.
    return { 20.0 * std::log10 (amplitude), 10.0 * std::log10 (2.0 * total / counted + 1e-30) };
}
} // namespace

TEST (CoreResampler, IsFlatTo18kHzAndRejectsAliasesAt96kHz)
{
    for (double hz : { 50.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 })
        EXPECT_NEAR (passSine (96000.0, hz).gainDb, 0.0, 0.05) << hz << " Hz";
    // Content above the core's band must not fold back into it.
    for (double hz : { 26000.0, 30000.0, 40000.0 })
        EXPECT_LT (passSine (96000.0, hz).totalDb, -90.0) << hz << " Hz";
}

TEST (CoreResampler, Uses512InterpolatedRowsWhenARatioNeedsMorePhases)
{
    // A rate of 96001 takes the interpolated path, which must still pass 1 kHz within 0.05 dB.
    EXPECT_NEAR (passSine (96001.0, 1000.0).gainDb, 0.0, 0.05);
}
