#pragma once

// Renders a reverb type's response block by block, with denormals flushed as the engine does.
#include "DecayAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace algos_test
{
using Channels = std::vector<std::vector<double>>;

constexpr int renderBlock = 512;

/** Feeds `input` (two channels) through `processBlock (inL, inR, outL, outR, n)` in blocks. */
template <typename ProcessBlock>
Channels render (const Channels& input, ProcessBlock&& processBlock)
{
    juce::ScopedNoDenormals noDenormals;
    const auto length = input[0].size();
    Channels out (2, std::vector<double> (length));
    for (size_t start = 0; start < length; start += renderBlock)
    {
        const auto n = (int) std::min<size_t> (renderBlock, length - start);
        processBlock (input[0].data() + start, input[1].data() + start, out[0].data() + start, out[1].data() + start, n);
    }
    return out;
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
        for (size_t i = from; i < std::min (to, channel.size()); ++i)
            p = std::max (p, std::abs (channel[i]));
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
} // namespace algos_test
