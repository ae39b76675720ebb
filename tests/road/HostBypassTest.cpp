// The host's bypass, switched mid-stream through the parameter flagged as the bypass, as VST3
// hosts do when a user bypasses an insert: while bypassed the output is the input held back by
// the latency the plug-in still reports, and neither switch clicks or brings back audio from
// before it.
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace vellaris::testing
{
namespace
{
constexpr unsigned long long mono = 0x80000, stereo = 0x3, fivePointOne = 0x3F; // M; L R; L R C LFE Ls Rs

int channelsOf (unsigned long long arrangement) { return __builtin_popcountll (arrangement); }

struct BypassCase
{
    const char* name;
    RawSetup setup;
};

void PrintTo (const BypassCase& c, std::ostream* out)
{
    *out << c.name;
}

/** A stream played through one instance in blocks of uneven lengths, with bypass engaged and
    released at block starts. */
struct BypassedStream
{
    const BypassCase& c;
    int inputs = channelsOf (c.setup.inputArrangement);
    int outputs = channelsOf (c.setup.outputArrangement);
    int rate = (int) c.setup.sampleRate;
    int fade = rate / 50; // 20 ms
    int engageAt = 0, releaseAt = 0, length = 0;
    int latency = 0, latencyWhileBypassed = 0;
    std::vector<std::vector<float>> in, out;

    /** Plays `signal` (channel, sample) with the parameters of `settings` set on the first block. */
    void play (const std::function<float (int, int)>& signal, const std::function<void (RawVst3Plugin&)>& settings = {})
    {
        const int bufferChannels = std::max (inputs, outputs);
        const int wanted[] { rate / 4, rate / 4 + 3 * rate / 10, rate / 4 + 3 * rate / 10 + rate / 4 };
        in.assign ((size_t) inputs, std::vector<float> ((size_t) wanted[2]));
        for (int ch = 0; ch < inputs; ++ch)
            for (int i = 0; i < wanted[2]; ++i)
                in[(size_t) ch][(size_t) i] = signal (ch, i);

        RawVst3Plugin plugin (VELLARIS_VST3_BUNDLE);
        ASSERT_EQ (plugin.error(), "");
        ASSERT_TRUE (plugin.start (c.setup)) << plugin.error();
        if (settings)
            settings (plugin);
        latency = plugin.latencySamples();

        std::vector<std::vector<float>> buffer ((size_t) bufferChannels, std::vector<float> ((size_t) c.setup.maxBlock));
        out.assign ((size_t) outputs, {});
        const int lengths[] { c.setup.maxBlock, 37, 1, c.setup.maxBlock - 3, 200 };

        for (int done = 0, block = 0; done < wanted[2]; ++block)
        {
            if (engageAt == 0 && done >= wanted[0])
            {
                ASSERT_TRUE (plugin.setBypass (true));
                engageAt = done;
            }
            else if (releaseAt == 0 && done >= wanted[1])
            {
                latencyWhileBypassed = plugin.latencySamples();
                ASSERT_TRUE (plugin.setBypass (false));
                releaseAt = done;
            }

            const int n = std::min (lengths[block % 5], wanted[2] - done);
            std::vector<float*> pointers;
            for (int ch = 0; ch < bufferChannels; ++ch)
            {
                auto& channel = buffer[(size_t) ch];
                for (int i = 0; i < n; ++i)
                    channel[(size_t) i] = ch < inputs ? in[(size_t) ch][(size_t) (done + i)] : 0.0f;
                pointers.push_back (channel.data());
            }
            ASSERT_EQ (plugin.process (pointers, n), 0);
            for (int ch = 0; ch < outputs; ++ch)
                out[(size_t) ch].insert (out[(size_t) ch].end(), buffer[(size_t) ch].begin(), buffer[(size_t) ch].begin() + n);
            done += n;
        }
        length = wanted[2];
    }

    /** What output channel `ch` carries of the input at sample i: a mono input on both channels
        of a stereo output, nothing where the input has no such channel. */
    float inputFor (int ch, int i) const
    {
        if (i < 0)
            return 0.0f;
        if (inputs == 1 && ch < 2)
            return in[0][(size_t) i];
        return ch < inputs ? in[(size_t) ch][(size_t) i] : 0.0f;
    }

    /** The largest change of slope over [from, to), over every output channel. */
    double largestSlopeChange (int from, int to) const
    {
        double largest = 0.0;
        for (const auto& channel : out)
            for (int i = std::max (2, from); i < to; ++i)
                largest = std::max (largest, std::abs ((double) channel[(size_t) i] - 2.0 * channel[(size_t) (i - 1)] + channel[(size_t) (i - 2)]));
        return largest;
    }
};

class HostBypass : public ::testing::TestWithParam<BypassCase>
{
};

float noise (int channel, int i)
{
    std::uint32_t x = (std::uint32_t) i * 2654435761u + (std::uint32_t) channel * 40503u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 0.5f * ((float) (x >> 8) / 8388608.0f - 1.0f);
}
} // namespace

// With mix at 0 the plug-in plays its input held back by its latency; bypassed, it plays exactly
// that input, sample for sample once the switch's fade is over. Across both switches the output
// stays the delayed input: no shift, no gap, and none of the audio held when bypass engaged.
TEST_P (HostBypass, KeepsTheDelayedInputAcrossBothSwitchesAtMixZero)
{
    BypassedStream stream { GetParam() };
    stream.play (noise, [] (RawVst3Plugin& plugin) { ASSERT_TRUE (plugin.setParameter ("Mix", 0.0)); });
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_GT (stream.latency, 0);
    EXPECT_EQ (stream.latencyWhileBypassed, stream.latency);

    const int latency = stream.latency;
    double largestError = 0.0;
    int largestAt = -1;

    for (int ch = 0; ch < stream.outputs; ++ch)
        for (int i = 0; i < stream.length; ++i)
        {
            const float expected = stream.inputFor (ch, i - latency);
            const float got = stream.out[(size_t) ch][(size_t) i];

            if (i >= stream.engageAt + stream.fade && i < stream.releaseAt)
                ASSERT_EQ (got, expected) << "bypassed, channel " << ch << ", sample " << i;

            if (const double error = std::abs ((double) got - expected); error > largestError)
            {
                largestError = error;
                largestAt = i;
            }
        }

    // Playing, the dry path is the input through the unity gains of the input and output knobs,
    // which are within 0.02 dB of 1; a shift, a gap or stale audio is the size of the noise.
    EXPECT_LT (largestError, 2.0e-3) << "at sample " << largestAt << "; engaged at " << stream.engageAt << ", released at "
                                     << stream.releaseAt;
}

// A 100 Hz tone through the reverb as it plays by default: the change of slope right after each
// switch stays that of playing, where a hard cut between reverb and input is thousands of times
// larger. Bypassed, the output is the tone held back by the latency, exactly.
TEST_P (HostBypass, SwitchesWithoutAClick)
{
    BypassedStream stream { GetParam() };
    const double rate = stream.rate;
    stream.play ([rate] (int, int i) { return (float) (0.5 * std::sin (2.0 * std::numbers::pi * 100.0 * i / rate)); });
    ASSERT_FALSE (HasFatalFailure());

    for (int ch = 0; ch < stream.outputs; ++ch)
        for (int i = stream.engageAt + stream.fade; i < stream.releaseAt; ++i)
            ASSERT_EQ (stream.out[(size_t) ch][(size_t) i], stream.inputFor (ch, i - stream.latency)) << "channel " << ch << ", sample " << i;

    const int window = stream.fade + stream.latency + stream.rate / 100;
    const double playing = stream.largestSlopeChange (stream.engageAt - stream.rate / 10, stream.engageAt);
    const double engaging = stream.largestSlopeChange (stream.engageAt, stream.engageAt + window);
    const double releasing = stream.largestSlopeChange (stream.releaseAt, stream.releaseAt + window);

    ASSERT_GT (playing, 0.0);
    EXPECT_LT (engaging / playing, 2.0) << "engaging: " << engaging << ", playing: " << playing;
    EXPECT_LT (releasing / playing, 2.0) << "releasing: " << releasing << ", playing: " << playing;
}

INSTANTIATE_TEST_SUITE_P (
    RawHost, HostBypass,
    ::testing::Values (BypassCase { "stereo48kHz", { 48000.0, 512, false, stereo, stereo } },
                       BypassCase { "monoToStereo44k1Hz", { 44100.0, 256, false, stereo, mono } },
                       BypassCase { "surround5point1at96kHz", { 96000.0, 512, false, fivePointOne, fivePointOne } }),
    [] (const auto& info) { return std::string (info.param.name); });

// A project that opens with the insert bypassed: the first block already plays the delayed input,
// with no fade from a reverb nobody heard.
TEST (HostBypassFromTheStart, PlaysTheDelayedInputFromTheFirstSample)
{
    RawVst3Plugin plugin (VELLARIS_VST3_BUNDLE);
    ASSERT_TRUE (plugin.start ({ 48000.0, 512, false, stereo, stereo })) << plugin.error();
    ASSERT_TRUE (plugin.setBypass (true));
    const int latency = plugin.latencySamples();
    ASSERT_GT (latency, 0);

    std::vector<float> left (2048), right (2048);
    for (int i = 0; i < 2048; ++i)
    {
        left[(size_t) i] = noise (0, i);
        right[(size_t) i] = noise (1, i);
    }
    const auto inputLeft = left, inputRight = right;

    for (int offset = 0; offset < 2048; offset += 512)
        ASSERT_EQ (plugin.process ({ left.data() + offset, right.data() + offset }, 512), 0);

    for (int i = 0; i < 2048; ++i)
    {
        ASSERT_EQ (left[(size_t) i], i < latency ? 0.0f : inputLeft[(size_t) (i - latency)]) << i;
        ASSERT_EQ (right[(size_t) i], i < latency ? 0.0f : inputRight[(size_t) (i - latency)]) << i;
    }
}
} // namespace vellaris::testing
