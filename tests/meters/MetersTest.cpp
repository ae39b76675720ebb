/*
 * Unit tests for the metering pieces: MeterBlock's input and output level meters, the per-channel
 * ChannelMonitor with its solo and mute masks, the FrequencyAnalyser that fills MeterBlock's
 * spectrum and band energies, and meteredChannelsOf, which turns a viewed speaker pair into the
 * channel indices the level meters read. MeterBlock is expected to rise to a new level at once and
 * fall by 0.95 per block. ChannelMonitor must be given a layout by prepare before process, and it
 * ramps each gain to its new target across one block. The analyser writes into the MeterBlock it
 * was built with, and only after a full frame of samples.
 */
#include "dsp/surround/SpeakerPairMap.h"
#include "processor/ChannelMonitor.h"
#include "processor/FrequencyAnalyser.h"
#include "processor/Meters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellaris;

namespace
{
juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// Every channel gets the same sine. Its phase comes from the absolute sample index start + i, so a
// block written with start = block * 512 carries on from the one before without a jump.
void sine (juce::AudioBuffer<float>& buffer, double frequency, double rate, float amplitude, int start)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / rate));
}

// JUCE channel type values are used as bit positions in the monitor's mute and solo masks, and bit
// (type) sets the bit for one type.
constexpr int left = 1, right = 2, centre = 3; // JUCE channel types
std::uint64_t bit (int type) { return std::uint64_t { 1 } << type; }
} // namespace

TEST (LevelMeters, AttackAtOnceAndReleaseByTheBlock)
{
    MeterBlock meters;
    auto loud = constantBuffer (2, 64, 1.0f);
    loud.setSample (1, 3, -0.5f);
    const juce::AudioBuffer<float> silence (2, 64);
    juce::AudioBuffer<float> cleared (2, 64);
    cleared.clear();

    // An empty MeteredChannels pair meters the default channels. A louder block moves the output
    // meters to its level at once, and the input meters stay at zero.
    meters.measureOutput (loud, {}, 64);
    EXPECT_FLOAT_EQ (meters.outRms, 1.0f);
    EXPECT_FLOAT_EQ (meters.outL, 1.0f);
    EXPECT_FLOAT_EQ (meters.outR, 1.0f);
    EXPECT_FLOAT_EQ (meters.inRms, 0.0f);

    float expected = 1.0f;
    // Each silent block multiplies the meter by 0.95, so after five blocks it reads 0.95^5 ≈
    // 0.7738.
    for (int block = 0; block < 5; ++block)
    {
        meters.measureOutput (cleared, {}, 64);
        expected *= 0.95f;
        EXPECT_FLOAT_EQ (meters.outRms, expected) << block;
        EXPECT_FLOAT_EQ (meters.outL, expected);
    }

    meters.measureOutput (constantBuffer (2, 64, 0.5f), {}, 64); // below the meter: 5 % of the way
    // The meter falls by 0.95 and then takes 5 % of the quieter level: 0.7738 × 0.95 + 0.025 ≈
    // 0.7601.
    EXPECT_FLOAT_EQ (meters.outL, expected * 0.95f + 0.5f * 0.05f);

    meters.measureOutput (loud, {}, 0); // an empty block measures 0
    // A zero-length block counts as silence, so the meter only decays: 0.7601 × 0.95 ≈ 0.7221.
    EXPECT_FLOAT_EQ (meters.outL, (expected * 0.95f + 0.5f * 0.05f) * 0.95f);

    meters.clear();
    EXPECT_EQ (meters.outL, 0.0f);
}

TEST (LevelMeters, MetersTheChosenPairWithFallbacks)
{
    struct Case
    {
        const char* what;
        int channels;
        MeteredChannels pair;
        float mono, left, right;
    };
    // Channel c holds the constant (c + 1) / 10.
    const Case cases[] {
        { "stereo", 2, { 0, 1 }, 0.15f, 0.1f, 0.2f },
        { "a surround pair", 6, { 4, 5 }, 0.55f, 0.5f, 0.6f },
        { "a single speaker", 6, { 2, 2 }, 0.3f, 0.3f, 0.3f },
        { "mono buffer: right follows left", 1, { 0, 1 }, 0.1f, 0.1f, 0.1f },
        { "no such channels", 2, { 4, 5 }, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioBuffer<float> buffer (c.channels, 32);
        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), -(float) (ch + 1) / 10.0f, 32);

        MeterBlock meters;
        meters.measureInput (buffer, c.pair, 32);
        EXPECT_FLOAT_EQ (meters.inRms, c.mono);
        EXPECT_FLOAT_EQ (meters.inL, c.left);
        EXPECT_FLOAT_EQ (meters.inR, c.right);
    }
}

TEST (ChannelMonitor, SoloAndMuteIn5Point1RampOverOneBlock)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    ASSERT_EQ (layout.getTypeOfChannel (2), juce::AudioChannelSet::centre);
    constexpr int n = 100;

    struct Case
    {
        const char* what;
        std::uint64_t mute, solo;
        std::array<float, 6> gains; // L R C LFE Ls Rs after the block
    };
    // Mute wins over solo on the same channel. A mute or solo bit for a type the layout lacks
    // changes nothing, and soloing only an absent type does not silence the channels that are
    // present.
    const Case cases[] {
        { "solo centre", 0, bit (centre), { 0, 0, 1, 0, 0, 0 } },
        { "mute left", bit (left), 0, { 0, 1, 1, 1, 1, 1 } },
        { "solo left and right, mute right", bit (right), bit (left) | bit (right), { 1, 0, 0, 0, 0, 0 } },
        { "mute a type the layout lacks", bit (juce::AudioChannelSet::topFrontLeft), 0, { 1, 1, 1, 1, 1, 1 } },
        { "solo a type the layout lacks", 0, bit (juce::AudioChannelSet::topFrontLeft), { 1, 1, 1, 1, 1, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChannelMonitor monitor;
        monitor.prepare (layout);
        monitor.monitorMute = c.mute;
        monitor.monitorSolo = c.solo;

        auto buffer = constantBuffer (6, n, 0.5f);
        monitor.process (buffer, n);

        for (int ch = 0; ch < 6; ++ch)
        {
            EXPECT_EQ (monitor.channelGains[(size_t) ch], c.gains[(size_t) ch]) << ch;
            EXPECT_FLOAT_EQ (monitor.channelLevels[(size_t) ch], 0.5f) << ch; // metered before the gain

            // The first sample keeps the old gain; the ramp reaches the target one sample after the block.
            const auto last = 1.0f + (c.gains[(size_t) ch] - 1.0f) * (float) (n - 1) / n;
            EXPECT_FLOAT_EQ (buffer.getSample (ch, 0), 0.5f) << ch;
            // For a target of 0 the last sample's gain is 1 − 99/100 = 0.01, so it reads 0.005.
            // For a target of 1 it stays at 0.5.
            EXPECT_NEAR (buffer.getSample (ch, n - 1), 0.5f * last, 1.0e-6f) << ch;
        }

        auto next = constantBuffer (6, n, 0.5f);
        // The second block runs at the target gain from its first sample, so every sample's
        // magnitude is exactly 0.5 times that gain.
        monitor.process (next, n);
        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ (next.getMagnitude (ch, 0, n), 0.5f * c.gains[(size_t) ch]) << ch;
    }
}

TEST (ChannelMonitor, PrepareSetsGainsAtOnceAndRampsBackWhenReleased)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    ChannelMonitor monitor;
    monitor.monitorSolo = bit (centre);
    monitor.channelLevels[0] = 0.7f;
    // prepare runs after the solo is chosen and after a stale level is written. It sets the gains
    // straight to their targets and clears the levels, so the first block does not ramp in from
    // old values.
    monitor.prepare (layout);

    EXPECT_EQ (monitor.channelGains[0], 0.0f);
    EXPECT_EQ (monitor.channelGains[2], 1.0f);
    // Slots past the layout's six channels hold unity gain.
    EXPECT_EQ (monitor.channelGains[10], 1.0f);
    EXPECT_EQ (monitor.channelLevels[0], 0.0f);

    monitor.monitorSolo = 0;
    auto buffer = constantBuffer (6, 4, 1.0f);
    // Releasing the solo ramps channel 0 from 0 toward 1 over four samples (0, 0.25, 0.5, 0.75),
    // and the stored gain reaches 1 by the end of the block.
    monitor.process (buffer, 4);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1), 0.25f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 3), 0.75f);
    EXPECT_EQ (monitor.channelGains[0], 1.0f);

    // A buffer flagged clear meters silence and is not touched.
    monitor.monitorMute = bit (left);
    juce::AudioBuffer<float> cleared (6, 4);
    cleared.clear();
    monitor.process (cleared, 4);
    EXPECT_TRUE (cleared.hasBeenCleared());
    EXPECT_EQ (monitor.channelGains[0], 0.0f);
    // The gain target still moves to 0 for the mute. The level decays from the 1.0 metered in the
    // block before.
    EXPECT_FLOAT_EQ (monitor.channelLevels[0], 1.0f * 0.95f);
}

TEST (FrequencyAnalyser, SinePeaksInItsBandAndMidEnergy)
{
    struct Case
    {
        double rate, frequency;
        int band; // (ln f - ln 40) / (ln (rate / 2) - ln 40) x 60, rounded down
        int energyBand; // -1: the high band's mean over ~980 bins is too diluted to lead
    };
    // Worked band for 1 kHz at 48 kHz: ln 25 / ln 600 ≈ 3.219 / 6.397 ≈ 0.503, and × 60 ≈ 30.2
    // gives band 30. For 8 kHz: ln 200 / ln 600 ≈ 0.828, and × 60 ≈ 49.7 gives band 49.
    const Case cases[] { { 48000.0, 1000.0, 30, 1 }, { 44100.0, 1000.0, 30, 1 }, { 96000.0, 5000.0, 40, -1 }, { 48000.0, 8000.0, 49, 2 }, { 48000.0, 150.0, 12, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        MeterBlock meters;
        FrequencyAnalyser analyser (meters);
        analyser.prepare (c.rate);

        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < 3; ++block)
        {
            sine (buffer, c.frequency, c.rate, 0.001f, block * 512);
            analyser.pushBlockMean (buffer, 512);
        }
        for (auto& band : meters.spectrum)
            EXPECT_EQ (band, 0.0f); // nothing until 2048 samples have arrived

        // The fourth block of 512 completes 2048 samples, the point at which the first analysis
        // appears.
        sine (buffer, c.frequency, c.rate, 0.001f, 3 * 512);
        analyser.pushBlockMean (buffer, 512);

        const auto peak = std::max_element (meters.spectrum.begin(), meters.spectrum.end(),
                                            [] (auto& a, auto& b) { return a.load() < b.load(); });
        EXPECT_EQ (peak - meters.spectrum.begin(), c.band);
        // The peak of this quiet sine must lie strictly between 0 and 1.
        EXPECT_GT (peak->load(), 0.0f);
        EXPECT_LT (peak->load(), 1.0f);

        if (c.energyBand < 0)
            continue;

        const auto energy = std::max_element (meters.bandEnergy.begin(), meters.bandEnergy.end(),
                                              [] (auto& a, auto& b) { return a.load() < b.load(); });
        EXPECT_EQ (energy - meters.bandEnergy.begin(), c.energyBand);
    }
}

TEST (FrequencyAnalyser, FallsSlowlyAfterTheSignalStops)
{
    MeterBlock meters;
    FrequencyAnalyser analyser (meters);
    analyser.prepare (48000.0);

    juce::AudioBuffer<float> buffer (1, FrequencyAnalyser::fftSize);
    sine (buffer, 1000.0, 48000.0, 0.001f, 0);
    analyser.pushBlockMean (buffer, buffer.getNumSamples());
    const float band = meters.spectrum[30], energy = meters.bandEnergy[1];

    buffer.clear();
    analyser.pushBlockMean (buffer, buffer.getNumSamples());
    // A silent frame does not clear the display. The spectrum band falls by 0.88 per frame and the
    // energy band by 0.92.
    EXPECT_FLOAT_EQ (meters.spectrum[30], band * 0.88f);
    EXPECT_FLOAT_EQ (meters.bandEnergy[1], energy * 0.92f);
}

TEST (MeteredChannels, FirstEngineOfTheViewedPairOrTheFrontChannels)
{
    const auto layout = vellaris::buildSpeakerLayout (juce::AudioChannelSet::create7point1());
    twdsp::SpeakerPairMap pairs;
    pairs.assign (layout);

    // 7.1: L R C LFE Ls Rs Lrs Rrs
    const std::pair<int, MeteredChannels> cases[] {
        { 0, { 0, 1 } }, { 1, { 2, 2 } }, { 2, { 4, 5 } }, { 3, { 6, 7 } }, { 8, { 3, 3 } },
        { 4, { 0, 1 } }, { 5, { 0, 1 } }, { -1, { 0, 1 } }, { 42, { 0, 1 } },
    };

    // In 7.1, pairs 1 and 8 are single speakers (centre and LFE) and meter one channel on both
    // sides. Pair indices with no engine (4, 5, negative or far out of range) fall back to the
    // front channels 0 and 1.
    for (auto [pair, expected] : cases)
    {
        const auto channels = meteredChannelsOf (pairs, pair);
        EXPECT_EQ (channels.left, expected.left) << pair;
        EXPECT_EQ (channels.right, expected.right) << pair;
    }
}
