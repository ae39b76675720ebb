#pragma once

// Renders a reverb type's response block by block, with denormals flushed as the engine does, and
// measures it.
#include "DecayAnalysis.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace algos_test
{
using Channels = std::vector<std::vector<double>>;

constexpr int renderBlock = 512;

/** Feeds `input` (two channels) through `processBlock (inL, inR, outL, outR, n)` in blocks. */
template <typename ProcessBlock>
Channels render (const Channels& input, ProcessBlock&& processBlock, int block = renderBlock)
{
    juce::ScopedNoDenormals noDenormals;
    const auto length = input[0].size();
    Channels out (2, std::vector<double> (length));
    for (size_t start = 0; start < length; start += (size_t) block)
    {
        const auto n = (int) std::min<size_t> ((size_t) block, length - start);
        processBlock (input[0].data() + start, input[1].data() + start, out[0].data() + start, out[1].data() + start, n);
    }
    return out;
}

/** Runs a reverb type that works on float samples in place, as its slot does. */
template <typename Reverb, typename Params>
Channels renderThroughFloat (const Channels& input, Reverb& reverb, const Params& p, int block = renderBlock)
{
    std::vector<float> l ((size_t) block), r ((size_t) block);
    return render (input, [&] (const double* inL, const double* inR, double* outL, double* outR, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = (float) inL[i];
            r[(size_t) i] = (float) inR[i];
        }
        reverb.process (l.data(), r.data(), l.data(), r.data(), n, p);
        for (int i = 0; i < n; ++i)
        {
            outL[i] = l[(size_t) i];
            outR[i] = r[(size_t) i];
        }
    }, block);
}

inline Channels impulse (double seconds, double rate, double left = 1.0, double right = 1.0)
{
    Channels in (2, std::vector<double> ((size_t) (seconds * rate)));
    in[0][0] = left;
    in[1][0] = right;
    return in;
}

inline Channels noise (double seconds, double rate, double level, unsigned seed = 7)
{
    juce::Random random ((juce::int64) seed);
    Channels in (2, std::vector<double> ((size_t) (seconds * rate)));
    for (auto& channel : in)
        for (auto& v : channel)
            v = level * (2.0 * random.nextDouble() - 1.0);
    return in;
}

inline double peak (const Channels& channels, size_t from = 0, size_t to = SIZE_MAX)
{
    double p = 0.0;
    for (const auto& channel : channels)
    {
        const auto end = std::min (to, channel.size());
        for (size_t i = from; i < end; ++i)
            p = std::max (p, std::abs (channel[i]));
    }
    return p;
}

inline bool allFinite (const Channels& channels)
{
    for (const auto& channel : channels)
        for (auto v : channel)
            if (! std::isfinite (v))
                return false;
    return true;
}

/** Normalised echo density of one channel in a window: the share of samples further than one
    standard deviation from zero, divided by a Gaussian's share (about 0.3173); near 1 is diffuse. */
inline double echoDensity (const std::vector<double>& x, size_t from, size_t length)
{
    double energy = 0.0;
    for (size_t i = from; i < from + length; ++i)
        energy += x[i] * x[i];
    const auto deviation = std::sqrt (energy / (double) length);
    size_t outside = 0;
    for (size_t i = from; i < from + length; ++i)
        if (std::abs (x[i]) > deviation)
            ++outside;
    return (double) outside / (double) length / std::erfc (1.0 / std::sqrt (2.0));
}
inline double bandRt60 (const Channels& out, double rate, double band)
{
    const auto fit = vellaris::measure::t30 (vellaris::measure::channelEnergy (out, rate, band), rate);
    return fit.valid ? fit.rt60 : 0.0;
}

/** Seconds into `channels` of the last sample that is not exactly zero. */
inline double lastNonZeroSeconds (const Channels& channels, double rate)
{
    size_t last = 0;
    for (const auto& channel : channels)
        for (size_t i = 0; i < channel.size(); ++i)
            if (channel[i] != 0.0)
                last = std::max (last, i);
    return (double) last / rate;
}
/** A requested reverberation time with the type's size and diffusion, at a sample rate. */
struct DecayCase
{
    double rt60, size, diffusion, rate;
};

/** Renders each case's impulse response with `renderImpulse (case, seconds)` and expects its
    mid-frequency RT60 within `tolerance` (a share) of the request; `report` prints each figure. */
template <typename RenderImpulse>
void expectRequestedRt60 (const std::vector<DecayCase>& cases, RenderImpulse&& renderImpulse, double tolerance, bool report = false)
{
    for (const auto& c : cases)
    {
        const auto measured = vellaris::measure::midFrequencyRt60 (renderImpulse (c, 1.2 * c.rt60 + 0.5), c.rate);
        EXPECT_NEAR (measured, c.rt60, tolerance * c.rt60)
            << c.rt60 << " s, size " << c.size << ", diffusion " << c.diffusion << ", " << c.rate << " Hz";
        if (report)
            std::printf ("requested %6.2f s  size %5.3f  diffusion %4.2f  %6.0f Hz: measured %6.2f s (%+.1f %%)\n", c.rt60, c.size,
                         c.diffusion, c.rate, measured, 100.0 * (measured / c.rt60 - 1.0));
    }
}

/** The grid of the longer decay check: requests from 0.5 to 16 s over sizes and diffusions. */
inline std::vector<DecayCase> decaySweep (std::initializer_list<double> sizes, std::initializer_list<double> diffusions)
{
    std::vector<DecayCase> cases;
    for (const auto rt60 : { 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 })
        for (const auto size : sizes)
            for (const auto diffusion : diffusions)
                cases.push_back ({ rt60, size, diffusion, 48000.0 });
    return cases;
}
} // namespace algos_test
