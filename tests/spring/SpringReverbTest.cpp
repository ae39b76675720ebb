// The Spring reverb type: rates and resampling, the direct chirp path and its dispersion, the
// damping shelf, block-size independence, bounds at loud input and extreme settings, exact silence.
#include "dsp/common/ChebyshevLowPass.h"
#include "dsp/types/spring/SpringReverb.h"
#include "SpringTestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using twdsp::SpringParams;
using twdsp::SpringReverb;

namespace
{
// Holds the two channels as separate buffers, which render processes in place.
struct Stereo
{
    std::vector<float> left, right;
};

// The sample count is truncated, for example 0.4 s at 44.1 kHz gives 17640 samples, and both
// channels start zero-filled.
Stereo silence (double seconds, double rate)
{
    const auto n = (size_t) (seconds * rate);
    return { std::vector<float> (n), std::vector<float> (n) };
}

// Puts a single pulse of the given level at sample 0 of both channels, so seconds times rate must
// give at least one sample.
Stereo impulse (double seconds, double rate, float level)
{
    auto s = silence (seconds, rate);
    s.left[0] = s.right[0] = level;
    return s;
}

// Every test gets its spring from here, so prepare always runs before the first process call.
std::unique_ptr<SpringReverb> preparedSpring (double rate, int maxBlock = 512)
{
    auto spring = std::make_unique<SpringReverb>();
    spring->prepare (rate, maxBlock);
    return spring;
}

/** Runs the input through in blocks of `block` samples (at most the type's largest call). */
Stereo render (SpringReverb& spring, Stereo signal, const SpringParams& p, int block = 512)
{
    // Denormals are flushed for the whole render, so the long decaying tails are computed under
    // the same floating-point mode on every run.
    juce::ScopedNoDenormals noDenormals;
    // Requests larger than the type allows are cut down, for example at 176.4 kHz the limit is (75
    // - 2) * 7 = 511, so 512 becomes 511.
    block = std::min (block, spring.maxBlockPerCall());
    // The last block may be short, for example 17640 samples in blocks of 77 give 229 full blocks
    // and a final block of 7.
    for (size_t start = 0; start < signal.left.size(); start += (size_t) block)
    {
        const auto n = (int) std::min<size_t> ((size_t) block, signal.left.size() - start);
        // Processing is in place on the by-value copy, so an lvalue input passed by the caller is
        // left unchanged and can be rendered again.
        spring.process (signal.left.data() + start, signal.right.data() + start, n, p);
    }
    return signal;
}

// Takes the DFT magnitude of samples [from, to) at one frequency, in decibels, and the 1e-30 keeps
// log10 finite when the segment is silent.
double magnitudeDb (const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    const std::vector<float> segment (x.begin() + (long) from, x.begin() + (long) to);
    return 20.0 * std::log10 (spring_test::magnitudeAt (segment, 2.0 * std::numbers::pi * hz / rate) + 1e-30);
}

// Settings under which the springs stay silent for the first 50 ms: only the weak fixed steps
// scatter, and the first of them is 30 ms from an end.
SpringParams chirpOnly (float size)
{
    SpringParams p;
    p.size = size;
    p.diffusion = 0.0f;
    p.endStep = 0.0f;
    return p;
}
} // namespace

// Each row ties the host rate to the internal rate as host / decimation, for example 176400 / 7 =
// 25200. The pre-delay stays near 8.6 ms at each internal rate, for example 206 / 24000.
TEST (SpringReverb, InternalRateDecimationAndBuffersFollowTheHostRate)
{
    struct Case
    {
        double hostRate;
        int decimation, capacity;
        double internalRate;
        int preDelay;
    };
    const Case cases[] = {
        { 48000.0, 2, 258, 24000.0, 206 }, { 44100.0, 2, 258, 22050.0, 190 }, { 32000.0, 1, 514, 32000.0, 275 },
        { 88200.0, 4, 130, 22050.0, 190 }, { 96000.0, 4, 130, 24000.0, 206 }, { 176400.0, 7, 75, 25200.0, 217 },
        { 192000.0, 8, 66, 24000.0, 206 },
    };
    for (const auto& c : cases)
    {
        const auto spring = preparedSpring (c.hostRate);
        EXPECT_EQ (spring->decimation(), c.decimation) << c.hostRate;
        EXPECT_EQ (spring->capacity(), c.capacity) << c.hostRate;
        EXPECT_DOUBLE_EQ (spring->internalRate(), c.internalRate) << c.hostRate;
        EXPECT_EQ (spring->preDelaySamples(), c.preDelay) << c.hostRate;
        // The largest call is (capacity - 2) times the decimation, for example (258 - 2) * 2 = 512
        // at 48 kHz.
        EXPECT_EQ (spring->maxBlockPerCall(), (c.capacity - 2) * c.decimation) << c.hostRate;
    }
}

// A 9.6 kHz edge at 48 kHz, with 12 kHz checked because it is the Nyquist of the 24 kHz internal
// rate used at 48 kHz. Order 10 must reach 45 dB of stopband and order 8 must reach 35 dB.
TEST (ChebyshevLowPass, PassesDcAtUnityRipplesUpToOneDecibelAndStopsTheInternalNyquist)
{
    struct Case
    {
        int order;
        double minimumStopDb; // at 12 kHz
    };
    for (const auto c : { Case { 10, 45.0 }, Case { 8, 35.0 } })
    {
        const double rate = 48000.0, edge = 9600.0;
        twdsp::ChebyshevLowPass filter;
        filter.design (c.order, edge, rate);
        EXPECT_EQ (filter.order(), c.order);
        // The gains below are DFT magnitudes of this truncated impulse response.
        std::vector<float> h (16384);
        for (size_t i = 0; i < h.size(); ++i)
            h[i] = (float) filter.process (i == 0 ? 1.0 : 0.0);

        const auto gainDb = [&] (double hz) { return 20.0 * std::log10 (spring_test::magnitudeAt (h, 2.0 * std::numbers::pi * hz / rate)); };
        EXPECT_NEAR (gainDb (0.0), 0.0, 0.01);
        // Checks the passband every 100 Hz: the gain may dip 0.05 dB below unity and ripple at
        // most 1.05 dB above it.
        for (double hz = 100.0; hz < edge; hz += 100.0)
        {
            ASSERT_GT (gainDb (hz), -0.05) << hz << " Hz";
            ASSERT_LT (gainDb (hz), 1.05) << hz << " Hz";
        }
        EXPECT_LT (gainDb (12000.0), -c.minimumStopDb);
    }
}

// Modulation is switched on here, so its state must also advance identically whatever the call
// size.
TEST (SpringReverb, BlockSizesDoNotChangeTheOutput)
{
    for (const auto rate : { 44100.0, 96000.0, 176400.0 })
    {
        // The generator is seeded inside the loop, so every rate starts from the same noise
        // sequence. Noise fills only the first quarter and the rest is tail.
        std::minstd_rand random (11);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        auto input = silence (0.4, rate);
        for (size_t i = 0; i < input.left.size() / 4; ++i)
        {
            input.left[i] = noise (random);
            input.right[i] = noise (random);
        }
        SpringParams p;
        p.modDepth = 0.5f;
        p.modScale = 20.0f;

        auto whole = preparedSpring (rate);
        const auto reference = render (*whole, input, p, 512);
        for (const int block : { 1, 77, 511 })
        {
            auto spring = preparedSpring (rate);
            const auto out = render (*spring, input, p, block);
            // Vector equality compares exact floats, so blocks of 1, 77 and 511 must match the
            // 512-sample render bit for bit.
            ASSERT_EQ (out.left, reference.left) << rate << " Hz in blocks of " << block;
            ASSERT_EQ (out.right, reference.right) << rate << " Hz in blocks of " << block;
        }
    }
}

TEST (SpringReverb, DirectChirpIsTheSignalMinusItsDelayedCopyScaledByTheChirpLevel)
{
    // Size 0: no dispersion, so the direct path is a pulse and, 8.6 ms later, a pulse of -0.86 its size.
    const double rate = 48000.0;
    // The pre-delay at 48 kHz is 206 internal samples, which is 412 host samples at decimation 2,
    // about 8.6 ms.
    const auto delayed = (size_t) (2 * 206);
    auto unit = preparedSpring (rate);
    const auto one = render (*unit, impulse (0.05, rate, 0.02f), chirpOnly (0.0f));
    EXPECT_EQ (unit->chirpSections (0), 0);
    EXPECT_EQ (unit->chirpSections (1), 0);
    // Returns the signed sample of largest magnitude among the 64 samples starting at `at`.
    // Keeping the sign lets echo / direct show the inversion, and 0.05 s gives 2400 samples,
    // enough room for at = 412.
    const auto peakNear = [] (const std::vector<float>& x, size_t at)
    {
        float best = 0.0f;
        for (auto i = at; i < at + 64; ++i)
            if (std::abs (x[i]) > std::abs (best))
                best = x[i];
        return best;
    };
    const auto direct = peakNear (one.left, 0), echo = peakNear (one.left, delayed);
    EXPECT_GT (direct, 0.0f);
    EXPECT_NEAR (echo / direct, -0.86, 0.01);

    struct Case
    {
        float chirpLevel, expectedRatio;
    };
    // Ratios are relative to the default chirp level measured above. A level of 3 expecting the
    // same ratio as 2 means the level stops at 2, and the right channel's echo must scale the same
    // way.
    for (const auto c : { Case { 0.0f, 0.0f }, Case { 2.0f, 2.0f }, Case { 3.0f, 2.0f } })
    {
        auto spring = preparedSpring (rate);
        auto p = chirpOnly (0.0f);
        p.chirpLevel = c.chirpLevel;
        const auto out = render (*spring, impulse (0.05, rate, 0.02f), p);
        EXPECT_NEAR (peakNear (out.left, 0) / direct, c.expectedRatio, 0.01) << "chirp level " << c.chirpLevel;
        EXPECT_NEAR (peakNear (out.right, delayed) / echo, c.expectedRatio, 0.01) << "chirp level " << c.chirpLevel;
    }
}

TEST (SpringReverb, DirectChirpDelaysHighFrequenciesByTheChainsDesign)
{
    const double rate = 48000.0, internal = 24000.0;
    // Tracks a 240-sample (5 ms) sliding DFT bin at hz. The threshold of half the maximum
    // amplitude is the 6 dB point, searched over the first 1920 samples.
    const auto onsetMs = [&] (const std::vector<float>& x, double hz)
    {
        // First time the band comes within 6 dB of its strongest point in the first 40 ms.
        constexpr int window = 240;
        std::vector<double> envelope (x.size());
        std::complex<double> sum;
        const auto w = 2.0 * std::numbers::pi * hz / rate;
        for (size_t n = 0; n < x.size(); ++n)
        {
            // Adds the newest term and, once the window is full, removes the one 240 samples
            // older, keeping a running sum instead of recomputing each window.
            sum += std::polar ((double) x[n], -w * (double) n);
            if (n >= window)
                sum -= std::polar ((double) x[n - window], -w * (double) (n - window));
            envelope[n] = std::abs (sum);
        }
        const auto end = envelope.begin() + (long) (0.04 * rate);
        const auto threshold = 0.5 * *std::max_element (envelope.begin(), end);
        return (double) (std::find_if (envelope.begin(), end, [&] (double e) { return e >= threshold; }) - envelope.begin()) / rate * 1000.0;
    };

    auto flatSpring = preparedSpring (rate);
    const auto flat = render (*flatSpring, impulse (0.05, rate, 0.02f), chirpOnly (0.0f));

    twdsp::DispersionMap map;
    map.build (0.86);
    // At the 24 kHz internal rate this is about 1.694 radians per sample.
    const auto omega = 2.0 * std::numbers::pi * 6469.5 / internal;
    for (const auto size : { 1.0f, 2.0f })
    {
        auto spring = preparedSpring (rate);
        const auto out = render (*spring, impulse (0.05, rate, 0.02f), chirpOnly (size));
        float a1[128], a2[128];
        // 0.0303 * 24000 is about 727 internal samples. The returned section count must match what
        // the spring reports for channel 0.
        const auto n = map.designChain (0.0303 * internal, size, omega, a1, a2, nullptr, 0.5);
        EXPECT_EQ (spring->chirpSections (0), n);
        for (const auto hz : { 2000.0, 3500.0, 4500.0 })
        {
            // Converts the chain's group delay from internal samples to milliseconds, for example
            // 240 samples is 10 ms.
            const auto chainMs = twdsp::chainGroupDelay (a1, a2, n, 2.0 * std::numbers::pi * hz / internal) / internal * 1000.0;
            // Subtracting the dispersion-free onset cancels the pre-delay and the window's own
            // lag, leaving only the chain's delay.
            const auto shift = onsetMs (out.left, hz) - onsetMs (flat.left, hz);
            // Allows 15% plus 0.5 ms, for example ±2 ms around a 10 ms delay.
            EXPECT_NEAR (shift, chainMs, 0.15 * chainMs + 0.5) << "size " << size << " at " << hz << " Hz";
        }
    }
}

TEST (SpringReverb, DampingShelvesTheHighsByFourDecibelsPerUnit)
{
    const double rate = 48000.0;
    // 2400 samples, the whole 0.05 s render.
    const auto window = (size_t) (0.05 * rate);
    auto neutralSpring = preparedSpring (rate);
    const auto neutral = render (*neutralSpring, impulse (0.05, rate, 0.02f), chirpOnly (1.0f));

    struct Case
    {
        float damping;
    };
    for (const auto c : { Case { 1.0f }, Case { -1.0f }, Case { 0.5f }, Case { 3.0f } })
    {
        auto spring = preparedSpring (rate);
        auto p = chirpOnly (1.0f);
        p.damping = c.damping;
        const auto out = render (*spring, impulse (0.05, rate, 0.02f), p);
        // Damping acts clamped to [-1, 1], so 3 must behave like 1. At 0.5 the highs drop 1 dB at
        // 3 kHz and 2 dB at 9 kHz, and at -1 they rise by 2 and 4 dB.
        const auto d = std::clamp (c.damping, -1.0f, 1.0f);
        const auto change = [&] (double hz) { return magnitudeDb (out.left, 0, window, hz, rate) - magnitudeDb (neutral.left, 0, window, hz, rate); };
        EXPECT_NEAR (change (300.0), 0.0, 0.1) << "damping " << c.damping;
        EXPECT_NEAR (change (3000.0), -2.0 * d, 0.3) << "damping " << c.damping;
        EXPECT_NEAR (change (9000.0), -4.0 * d, 0.4) << "damping " << c.damping;
    }
}

TEST (SpringReverb, LevelDoesNotDependOnTheDecimation)
{
    // 48 and 96 kHz share the internal rate; the zero-stuffed output is scaled back by the factor.
    std::vector<double> levels;
    for (const auto rate : { 48000.0, 96000.0 })
    {
        auto input = silence (0.4, rate);
        for (size_t i = 0; i < input.left.size(); ++i)
            input.left[i] = input.right[i] = (float) (0.05 * std::sin (2.0 * std::numbers::pi * 700.0 * (double) i / rate));
        auto spring = preparedSpring (rate);
        const auto out = render (*spring, input, SpringParams {});
        double energy = 0.0;
        // Skips the first 0.1 s, then divides by the 0.3 s sample count that remains, giving mean
        // power: 14400 samples at 48 kHz.
        for (auto i = (size_t) (0.1 * rate); i < out.left.size(); ++i)
            energy += (double) out.left[i] * out.left[i];
        levels.push_back (10.0 * std::log10 (energy / (0.3 * rate)));
    }
    EXPECT_NEAR (levels[0], levels[1], 0.5);
}

TEST (SpringReverb, LoudInputsAndExtremeSettingsStayFiniteAndBounded)
{
    SpringParams extreme;
    extreme.decay = 60.0f;
    extreme.size = 5.0f;
    extreme.diffusion = 1.5f;
    extreme.damping = -1.0f;
    extreme.endStep = 2.0f;
    extreme.chirpLevel = 2.0f;
    extreme.endRoughness = 2.0f;
    extreme.modDepth = 1.0f;
    extreme.modRate = 10.0f;
    extreme.modScale = 200.0f;
    // Starts from the extreme settings and pushes the main ones further out of range.
    SpringParams beyond = extreme;
    beyond.decay = 1.0e6f;
    beyond.size = 50.0f;
    beyond.diffusion = 9.0f;
    beyond.damping = -9.0f;
    beyond.modDepth = 5.0f;
    beyond.modScale = 1.0e5f;

    constexpr auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SpringParams nonFinite { nan, inf, -inf, nan, inf, nan, -inf, inf, nan, inf };

    struct Case
    {
        SpringParams params;
        float level;
    };
    // Loud input is tested with defaults at level 100. The out-of-range and non-finite settings
    // use levels 1 and 30.
    for (const auto& c : { Case { SpringParams {}, 100.0f }, Case { extreme, 1.0f }, Case { beyond, 30.0f }, Case { nonFinite, 1.0f } })
    {
        auto spring = preparedSpring (48000.0);
        std::minstd_rand random (5);
        std::uniform_real_distribution<float> noise (-c.level, c.level);
        // Noise fills the first 2 s, and the last 2 s show how the tail behaves on its own.
        auto input = silence (4.0, 48000.0);
        for (size_t i = 0; i < input.left.size() / 2; ++i)
        {
            input.left[i] = noise (random);
            input.right[i] = noise (random);
        }
        const auto out = render (*spring, input, c.params);
        float peak = 0.0f;
        for (const auto* channel : { &out.left, &out.right })
            for (const auto v : *channel)
            {
                ASSERT_TRUE (std::isfinite (v));
                peak = std::max (peak, std::abs (v));
            }
        // The peak must stay under 4 however loud the input or however wild the settings.
        EXPECT_LT (peak, 4.0f) << "level " << c.level; // 2 inside, plus the interpolator's overshoot

        const auto energyOf = [&] (double from, double to)
        {
            double e = 0.0;
            for (auto i = (size_t) (from * 48000.0); i < (size_t) (to * 48000.0); ++i)
                e += (double) out.left[i] * out.left[i];
            return e;
        };
        // Energy in the final second must not exceed the second before. The 5% margin and the
        // 1e-20 floor let a steady or already vanished tail pass.
        EXPECT_LE (energyOf (3.0, 4.0), energyOf (2.0, 3.0) * 1.05 + 1e-20) << "level " << c.level;
    }
}

TEST (SpringReverb, SilenceGivesExactZerosBeforeAndAfterATail)
{
    SpringParams p;
    p.decay = 0.1f;
    p.modDepth = 0.3f;
    p.modScale = 20.0f;
    // Covers a decimating rate (48 kHz, factor 2) and a rate with no decimation (32 kHz).
    for (const auto rate : { 48000.0, 32000.0 })
    {
        auto spring = preparedSpring (rate);
        const auto quiet = render (*spring, silence (0.5, rate), p);
        EXPECT_TRUE (std::all_of (quiet.left.begin(), quiet.left.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_TRUE (std::all_of (quiet.right.begin(), quiet.right.end(), [] (float v) { return v == 0.0f; }));

        // The same spring continues after the silent render, so state left over from that run must
        // not create sound.
        const auto tail = render (*spring, impulse (6.0, rate, 0.5f), p);
        const auto lastSound = std::find_if (tail.left.rbegin(), tail.left.rend(), [] (float v) { return v != 0.0f; });
        // The last nonzero sample must lie more than two seconds before the end, for example over
        // 96000 trailing exact zeros at 48 kHz.
        EXPECT_GT (lastSound - tail.left.rbegin(), (long) (2.0 * rate)) << rate << " Hz: the last two seconds are exact zeros";
    }
}
