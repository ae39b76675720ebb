/*
 * Tests the decay measurements on made-up signals whose decay is known. exponentialDecay and
 * delayedDecay build noise under envelopes with a chosen RT60, onset and noise floor. t30 and
 * midFrequencyRt60 must find that RT60 within a few percent, or report no decay. analyseImpulse
 * must report arrival, peaks, echo density and correlation, and WAV files must round-trip. Fixed
 * seeds keep every run the same.
 */
#include "DecayAnalysis.h"
#include "ImpulseReport.h"
#include "WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace vellaris::measure;

namespace
{
// Gaussian noise under an exponential envelope that falls 60 dB in rt60 seconds.
AudioData exponentialDecay (double rt60, double seconds, double rate = 48000.0, unsigned seed = 1, double noiseFloor = 0.0)
{
    AudioData audio;
    audio.sampleRate = rate;
    std::mt19937 random (seed);
    std::normal_distribution<double> gauss;
    const auto n = (size_t) (seconds * rate);
    audio.channels.assign (2, std::vector<double> (n));
    // This per-sample factor makes the envelope fall by 10^-3 (60 dB) after rt60 × rate samples.
    // For rt60 1 s at 48 kHz it is 10^(-3/48000), and sample 48000 carries 0.5 × 10^-3.
    const double perSample = std::pow (10.0, -3.0 / (rt60 * rate));
    // The noise is scaled by 0.3 below, so the decay starts at 0.15, while noiseFloor adds noise
    // whose level never falls.
    double envelope = 0.5;
    for (size_t i = 0; i < n; ++i, envelope *= perSample)
        for (auto& channel : audio.channels)
            channel[i] = envelope * gauss (random) * 0.3 + noiseFloor * gauss (random);
    return audio;
}

// A response that starts after `gapSeconds` of nothing, swells from 80 dB under its peak to the
// peak in `swellSeconds` and then falls 60 dB in rt60 seconds, over a stationary noise floor
// `floorDb` under the peak that runs through the whole file.
AudioData delayedDecay (double rt60, double gapSeconds, double swellSeconds, double floorDb, unsigned seed)
{
    AudioData audio;
    audio.sampleRate = 48000.0;
    std::mt19937 random (seed);
    std::normal_distribution<double> gauss;
    // One and a half RT60s after the peak give a 90 dB fall, which reaches any floor above -90 dB
    // before the file ends.
    const double seconds = gapSeconds + swellSeconds + 1.5 * rt60;
    const auto n = (size_t) (seconds * audio.sampleRate);
    // The floor uses the same 0.3 scale as the peak, so floorDb counts from the peak: -65 dB gives
    // 0.3 × 10^-3.25, about 1.7e-4.
    const double floor = 0.3 * std::pow (10.0, floorDb / 20.0);
    audio.channels.assign (2, std::vector<double> (n));
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / audio.sampleRate - gapSeconds;
        // The envelope is zero before the onset. It then rises as 10^(-4(1 - t/swell)) from -80 dB
        // to 1 at t = swell, and falls 60 dB per rt60 after that. With swell 0 the middle branch
        // never applies.
        const double envelope = t < 0.0            ? 0.0
                              : t < swellSeconds ? std::pow (10.0, -4.0 * (1.0 - t / swellSeconds))
                                                 : std::pow (10.0, -3.0 * (t - swellSeconds) / rt60);
        for (auto& channel : audio.channels)
            channel[i] = 0.3 * envelope * gauss (random) + floor * gauss (random);
    }
    return audio;
}
} // namespace

TEST (DecayAnalysis, MeasuresKnownExponentialDecaysWithinThreePercent)
{
    for (double rt60 : { 1.0, 5.0, 20.0 })
    {
        // 1.4 × rt60 seconds give an 84 dB fall, well past the T30 range.
        const auto audio = exponentialDecay (rt60, 1.4 * rt60);
        const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate), audio.sampleRate);
        ASSERT_TRUE (fit.valid) << rt60;
        EXPECT_NEAR (fit.rt60, rt60, 0.03 * rt60);
        // A clean exponential is a straight line in dB, so its fit correlates close to -1.
        EXPECT_LT (fit.correlation, -0.99);
        EXPECT_NEAR (midFrequencyRt60 (audio.channels, audio.sampleRate), rt60, 0.03 * rt60);
    }
}

TEST (DecayAnalysis, CutsOffAStationaryNoiseFloor)
{
    // A floor 70 dB under the start would bend the Schroeder curve without the cut.
    const auto audio = exponentialDecay (2.0, 6.0, 48000.0, 7, 0.15 * std::pow (10.0, -70.0 / 20.0));
    const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate), audio.sampleRate);
    ASSERT_TRUE (fit.valid);
    EXPECT_NEAR (fit.rt60, 2.0, 0.06);
}

TEST (DecayAnalysis, MeasuresFromTheOnsetBehindASilentGapOrASlowSwell)
{
    struct Case
    {
        const char* what;
        double gapSeconds, swellSeconds;
    };
    const Case cases[] { { "at once", 0.0, 0.0 },
                         { "behind 300 ms of floor", 0.3, 0.0 },
                         { "behind a 600 ms swell", 0.0, 0.6 },
                         { "behind both", 0.3, 0.6 } };
    // Each case gets a new seed, so no two signals share their noise.
    unsigned seed = 11;
    for (const double rt60 : { 0.8, 3.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + ", RT60 " + std::to_string (rt60));
            const auto audio = delayedDecay (rt60, c.gapSeconds, c.swellSeconds, -65.0, seed++);
            const auto fit = t30 (channelEnergy (audio.channels, audio.sampleRate), audio.sampleRate);
            ASSERT_TRUE (fit.valid);
            EXPECT_NEAR (fit.rt60, rt60, 0.02 * rt60);
            EXPECT_NEAR (midFrequencyRt60 (audio.channels, audio.sampleRate), rt60, 0.02 * rt60);
        }
}

TEST (DecayAnalysis, FindsNoDecayWhereTheLevelDoesNotFall35DbAboveItsFloor)
{
    AudioData noise;
    noise.sampleRate = 48000.0;
    std::mt19937 random (3);
    std::normal_distribution<double> gauss;
    noise.channels.assign (2, std::vector<double> (2 * 48000));
    for (auto& channel : noise.channels)
        for (auto& sample : channel)
            sample = 0.1 * gauss (random);

    // The copy is taken only for its shape, 2 channels of 96000 samples at 48 kHz, and is zeroed
    // below.
    AudioData silence = noise;
    for (auto& channel : silence.channels)
        std::fill (channel.begin(), channel.end(), 0.0);

    struct Case
    {
        const char* what;
        AudioData audio;
    };
    // The cut-off decay runs 0.85 s of a 2 s RT60, so it falls only 60 × 0.85 / 2 = 25.5 dB. The
    // last case's floor is 30 dB under its peak. Both stay short of 35 dB, so t30 must be invalid
    // and the mid RT60 0.
    const Case cases[] {
        { "white noise", noise },
        { "silence", silence },
        { "a decay cut off 25 dB down", exponentialDecay (2.0, 0.85) },
        { "a decay that meets its floor 30 dB down", delayedDecay (1.0, 0.0, 0.0, -30.0, 5) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (t30 (channelEnergy (c.audio.channels, c.audio.sampleRate), c.audio.sampleRate).valid);
        EXPECT_EQ (midFrequencyRt60 (c.audio.channels, c.audio.sampleRate), 0.0);
    }
}

TEST (DecayAnalysis, OctaveBandsKeepTheirOwnDecay)
{
    // Two sines decaying at different rates: each band sees its own.
    AudioData audio;
    audio.sampleRate = 48000.0;
    const size_t n = 4 * 48000;
    audio.channels.assign (1, std::vector<double> (n));
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / audio.sampleRate;
        // A 125 Hz sine with RT60 3 s plus a 4 kHz sine with RT60 0.8 s. The third argument of
        // channelEnergy picks the band, so each fit sees only one sine.
        audio.channels[0][i] = std::pow (10.0, -3.0 * t / 3.0) * std::sin (2 * M_PI * 125.0 * t)
                             + std::pow (10.0, -3.0 * t / 0.8) * std::sin (2 * M_PI * 4000.0 * t);
    }
    const auto low = t30 (channelEnergy (audio.channels, audio.sampleRate, 125.0), audio.sampleRate);
    const auto high = t30 (channelEnergy (audio.channels, audio.sampleRate, 4000.0), audio.sampleRate);
    EXPECT_NEAR (low.rt60, 3.0, 0.15);
    EXPECT_NEAR (high.rt60, 0.8, 0.05);
}

TEST (ImpulseReport, ReportsArrivalPeaksDensityAndCorrelation)
{
    auto audio = exponentialDecay (1.0, 1.5);
    // Delay everything by 10 ms and make the right channel an inverted copy of the left.
    const size_t delay = 480;
    for (auto& channel : audio.channels)
        channel.insert (channel.begin(), delay, 0.0);
    // The inversion comes after the gap is inserted, so right is exactly -left everywhere. That
    // makes the tail correlation -1, and the two peaks equal.
    for (size_t i = 0; i < audio.length(); ++i)
        audio.channels[1][i] = -audio.channels[0][i];

    const auto report = analyseImpulse (audio);
    EXPECT_NEAR (report.arrivalSeconds, 0.010, 0.002);
    EXPECT_NEAR (report.broadband.rt60, 1.0, 0.03);
    EXPECT_NEAR (report.tailCorrelation.value_or (0.0), -1.0, 1e-9);
    ASSERT_EQ (report.peakDb.size(), 2u);
    EXPECT_DOUBLE_EQ (report.peakDb[0], report.peakDb[1]);
    ASSERT_FALSE (report.echoDensity.empty());
    EXPECT_NEAR (report.echoDensity.back().density, 1.0, 0.15); // Gaussian noise is fully dense
    EXPECT_NE (formatJson (report).find ("\"rt60\":{\"valid\":true"), std::string::npos);
}

TEST (WavFile, RoundTripsFloatSamples)
{
    AudioData audio;
    audio.sampleRate = 96000;
    // Every value is exact in a float, so the round trip can be compared with ==.
    audio.channels = { { 0.0, 0.5, -0.25 }, { 1.0, -1.0, 0.125 } };
    const std::string path = std::string (VELLARIS_TEST_TMP) + "/roundtrip.wav";
    writeWav (path, audio);
    const auto back = readWav (path);
    EXPECT_EQ (back.sampleRate, 96000);
    EXPECT_EQ (back.channels, audio.channels);
    // Once the file is removed, reading it must throw std::runtime_error.
    std::remove (path.c_str());
    EXPECT_THROW (readWav (path), std::runtime_error);
}
