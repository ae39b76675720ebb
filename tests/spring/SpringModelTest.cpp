// One spring as a dispersive waveguide: its geometry at the internal rate, the chirp and decay of
// its impulse response, the fit of its in-line loss, stability at the ends of every range and
// exact silence.
#include "dsp/common/CpuFeatures.h"
#include "dsp/types/spring/SpringModel.h"
#include "dsp/types/spring/SpringRailLoss.h"
#include "SpringTestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using twdsp::SpringLossFilter;
using twdsp::SpringModel;
using twdsp::SpringModelDescriptor;
using twdsp::SpringModelTiming;

namespace
{
// The spring model runs at an internal rate of 24 kHz, so every count of samples in this file is
// at that rate; for example, 240 samples are 10 ms.
constexpr double fs = 24000.0;

// These are the defaults preparedModel uses; the tests override single fields with designated
// initializers.
struct Settings
{
    double decay = 2.0, diffusion = 1.0, size = 1.0, endParam = 1.0, shapeParam = 1.0, dampFactor = 1.0;
};

const SpringModelDescriptor& descriptorOf (int row) { return row == 0 ? SpringModelDescriptor::left : SpringModelDescriptor::right; }

// The channel's timing as the Spring type hands it over (left row 0, right row 1).
SpringModelTiming timingOf (int row)
{
    // u moves the left and right timings in opposite directions. For example, the first value is
    // 30.3 * (1 - 0.01694), about 29.79, for row 0, and about 30.81 for row 1.
    const auto u = row == 0 ? -1.0 : 1.0;
    return { 30.3 * (1.0 + 0.01694 * u), 38.5 * (1.0 + 0.01089 * u), 2.0, 0.4 };
}

// update is called only after prepare, and it sets every parameter, so each new model starts from
// the given settings.
std::unique_ptr<SpringModel> preparedModel (int row, const Settings& s = {})
{
    auto model = std::make_unique<SpringModel>();
    model->prepare (fs, descriptorOf (row), timingOf (row));
    model->update (s.decay, s.diffusion, s.size, s.endParam, s.shapeParam, s.dampFactor);
    return model;
}

// The same mod value goes to both of processSample's modulation arguments.
std::vector<float> impulseResponse (SpringModel& model, int length, float mod = 0.0f)
{
    std::vector<float> y ((size_t) length);
    for (int i = 0; i < length; ++i)
        model.processSample (i == 0 ? 1.0f : 0.0f, y[(size_t) i], mod, mod);
    return y;
}

/** Narrow-band envelope (power) of x around hz: shifted down by hz and smoothed by a moving sum over
    the window, or by two over half the window each (a triangular window: a strong band nearby leaks
    less, but events blur more). */
std::vector<double> bandEnvelope (const std::vector<float>& x, double hz, int window, bool triangular)
{
    // The first pass is a moving sum over the last `half` samples of x, shifted down by hz. Its
    // first `half` outputs are partial sums. A triangular envelope sums those sums again over
    // `half`; for example, window 480 becomes two sums of 240.
    const auto half = (size_t) (triangular ? window / 2 : window);
    const auto w = 2.0 * std::numbers::pi * hz / fs;
    std::vector<std::complex<double>> once (x.size());
    std::complex<double> sum;
    for (size_t n = 0; n < x.size(); ++n)
    {
        sum += std::polar ((double) x[n], -w * (double) n);
        if (n >= half)
            sum -= std::polar ((double) x[n - half], -w * (double) (n - half));
        once[n] = sum;
    }
    std::vector<double> envelope (x.size());
    sum = {};
    for (size_t n = 0; n < x.size(); ++n)
    {
        if (! triangular)
        {
            envelope[n] = std::norm (once[n]);
            continue;
        }
        sum += once[n];
        if (n >= half)
            sum -= once[n - half];
        // std::norm gives the squared magnitude, so the envelope is a power; this is why the
        // threshold below is 0.25 for 6 dB.
        envelope[n] = std::norm (sum);
    }
    return envelope;
}

/** First time (samples, window centre) the band around hz comes within 6 dB of its strongest point
    in [from, to). */
double bandOnset (const std::vector<float>& x, double hz, int from, int to)
{
    constexpr int window = 240;
    const auto envelope = bandEnvelope (x, hz, window, false);
    // The envelope at index n covers the window ending at n. Both the search range and the result
    // are shifted by window / 2 so that times refer to the window centre.
    const auto first = envelope.begin() + from + window / 2, last = envelope.begin() + to + window / 2;
    const auto threshold = *std::max_element (first, last) * 0.25;
    return (double) (std::find_if (first, last, [threshold] (double e) { return e >= threshold; }) - envelope.begin() - window / 2);
}

/** Decay of the band around hz in dB per second between two times (seconds). */
double bandDecayRate (const std::vector<float>& x, double hz, double from, double to)
{
    // A triangular window of 480 samples keeps a strong band nearby from leaking into a
    // fast-falling band.
    const auto envelope = bandEnvelope (x, hz, 480, true);
    const auto levelAt = [&] (double t)
    {
        double sum = 0.0;
        // Each level sums 4800 samples of envelope, 0.2 s, from time t; adding 1e-300 keeps log10
        // away from zero.
        const auto start = (size_t) (t * fs);
        for (size_t n = start; n < start + 4800; ++n)
            sum += envelope[n];
        return 10.0 * std::log10 (sum + 1e-300);
    };
    return (levelAt (to) - levelAt (from)) / (to - from);
}

// Dispersion delay (samples) that one pass of the chains k adds at hz, for the model's map.
double chainDelayAt (const SpringModel& model, int row, int k, double size, double hz)
{
    float a1[128], a2[128];
    const auto omega = 2.0 * std::numbers::pi * descriptorOf (row).transitionHz / fs;
    // The length unit is 0.01875 * 24000 = 450 samples. Offsets (k + 0.5) / 4 give 0.125, 0.375,
    // 0.625 and 0.875 for chains 0 to 3. No DC delay is asked for.
    const auto n = model.dispersionMap().designChain (0.01875 * fs, size, omega, a1, a2, nullptr, (k + 0.5) / 4.0);
    return twdsp::chainGroupDelay (a1, a2, n, 2.0 * std::numbers::pi * hz / fs);
}

double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}
} // namespace

TEST (SpringModel, RailsJunctionsAndInsertionPointsAtTheInternalRate)
{
    struct Case
    {
        int row, railDelay;
    };
    // The two rows expect slightly different rail delays: 7122 for the left spring and 7118 for
    // the right.
    for (const auto c : { Case { 0, 7122 }, Case { 1, 7118 } })
    {
        const auto model = preparedModel (c.row);
        EXPECT_EQ (model->railDelay(), c.railDelay);
        EXPECT_EQ (model->ringSize(), 8192);

        const auto& junctions = model->junctions();
        EXPECT_GT (junctions.size(), 230u);
        EXPECT_LT (junctions.size(), 290u);
        for (size_t i = 0; i < junctions.size(); ++i)
        {
            // posA holds the negated position along the rail; posB must lie exactly one rail delay
            // before it.
            const auto position = -junctions[i].posA;
            ASSERT_GE (position, 1);
            ASSERT_LE (position, c.railDelay - 1);
            ASSERT_EQ (junctions[i].posB, position - c.railDelay);
            if (i > 0)
                ASSERT_GT (position, -junctions[i - 1].posA);
        }

        const auto& points = model->insertionPositions();
        for (size_t i = 0; i < points.size(); ++i)
        {
            // Insertion point i sits at the centre of the i-th sixteenth of the rail. For example,
            // point 0 is near 7122 / 32, about 222.6 samples, within 4 samples either way.
            EXPECT_NEAR (points[i], (2.0 * (double) i + 1.0) / 32.0 * c.railDelay, 4.0);
            EXPECT_TRUE (std::none_of (junctions.begin(), junctions.end(), [&] (const auto& j) { return -j.posA == points[i]; }))
                << "insertion point " << i << " sits on a junction";
        }
    }
}

TEST (SpringModel, SizeSetsTheChainsAndTheBandDelayFactors)
{
    // A size of 0 builds no chains and leaves every band's delay factor at 1.
    auto model = preparedModel (0, { .size = 0.0 });
    for (int k = 0; k < SpringModel::chains; ++k)
        EXPECT_EQ (model->chainSections (k), 0);
    for (int b = 0; b < SpringModel::bands; ++b)
        EXPECT_EQ (model->bandFactorAt (b), 1.0);

    double previous8k = 1.0;
    for (const auto size : { 1.0, 3.0, 5.0 })
    {
        model->update (2.0, 1.0, size, 1.0, 1.0, 1.0);
        EXPECT_GT (model->chainSections (0), 0);
        for (int b = 1; b < SpringModel::bands; ++b)
            EXPECT_GT (model->bandFactorAt (b), model->bandFactorAt (b - 1)) << "size " << size << " band " << b;
        // Band 3's factor must keep growing as the size rises from 1 to 3 to 5.
        EXPECT_GT (model->bandFactorAt (3), previous8k);
        previous8k = model->bandFactorAt (3);
    }

    const auto sections = model->chainSections (0);
    model->update (2.0, 1.0, 9.0, 1.0, 1.0, 1.0);
    // Any size above 5 must give the same sections as 5.
    EXPECT_EQ (model->chainSections (0), sections) << "size is limited to 5";
}

TEST (SpringModel, DiffusionAndShapeChooseWhichJunctionsScatter)
{
    enum Kind
    {
        fixedStep, // base or end weights: always scatters
        coil,      // irregularities away from the ends: scale with diffusion
        endCoil    // irregularities in the end zones: scale with diffusion and shape
    };
    // Base or end weights mark a junction that always scatters; otherwise a nonzero diffusion
    // weight marks a coil junction, and any other junction counts as an end coil.
    const auto kindOf = [] (const twdsp::SpringJunction& j)
    {
        if (j.wBase != 0.0 || j.wEnd != 0.0)
            return fixedStep;
        return j.wDiffusion != 0.0 ? coil : endCoil;
    };

    struct Case
    {
        double diffusion, shape;
        bool fixedScatters, coilScatters, endCoilScatters;
    };
    const Case cases[] = {
        { 1.0, 1.0, true, true, true },
        { 0.0, 1.0, true, false, false },
        { 1.0, 0.0, true, true, false },
        { 1.5, 2.0, true, true, true },
    };
    for (const auto& c : cases)
    {
        const auto model = preparedModel (0, { .diffusion = c.diffusion, .shapeParam = c.shape });
        int counted[3] = {};
        for (const auto& j : model->junctions())
        {
            const auto kind = kindOf (j);
            ++counted[kind];
            const bool expected[] = { c.fixedScatters, c.coilScatters, c.endCoilScatters };
            if (expected[kind])
            {
                // A junction that scatters has a nonzero s.
                EXPECT_NE (j.s, 0.0f);
            }
            else
            {
                // A junction that does not scatter must be an identity rotation, with s = 0 and c
                // = 1.
                EXPECT_EQ (j.s, 0.0f);
                EXPECT_EQ (j.c, 1.0f);
            }
            // Every junction is a rotation, so s squared plus c squared is 1 whether it scatters
            // or not.
            EXPECT_NEAR ((double) j.s * j.s + (double) j.c * j.c, 1.0, 1e-6);
        }
        EXPECT_GT (counted[fixedStep], 0);
        EXPECT_GT (counted[coil], 0);
        EXPECT_GT (counted[endCoil], 0);
    }
}

TEST (SpringModel, HighFrequenciesOfAnEchoArriveLaterByTheChainsDelay)
{
    // The first echo comes from the end section near the input end: the wave passes the insertion
    // points between that end and the end junction twice.
    for (const int row : { 0, 1 })
    {
        auto flat = preparedModel (row, { .size = 0.0 });
        const auto flatResponse = impulseResponse (*flat, 7200);
        // The window runs from 960 to 6000 samples (40 ms to 250 ms), so the onsets are sought
        // after the direct sound.
        const auto window = std::pair { 960, 6000 };
        const auto reference = bandOnset (flatResponse, 1000.0, window.first, window.second);
        for (const auto hz : { 500.0, 2000.0, 3000.0, 4000.0, 4500.0 })
            EXPECT_NEAR (bandOnset (flatResponse, hz, window.first, window.second), reference, 0.5 * fs / 1000.0) << hz << " Hz";

        int endJunction = 0;
        // Positions rise along the list and each match overwrites the last, so this keeps the last
        // junction that has an end weight.
        for (const auto& j : flat->junctions())
            if (j.wEnd > 0.0)
                endJunction = -j.posA;

        for (const auto size : { 1.0, 2.0, 3.0 })
        {
            auto model = preparedModel (row, { .size = size });
            const auto response = impulseResponse (*model, 7200);
            double previous = 0.0;
            for (const auto hz : { 1000.0, 3000.0, 4000.0, 4500.0 })
            {
                double predicted = 0.0;
                for (int i = 0; i < SpringModel::insertionPoints; ++i)
                    if (model->insertionPositions()[(size_t) i] < endJunction)
                        predicted += 2.0 * chainDelayAt (*model, row, i % 4, size, hz);
                const auto shift = bandOnset (response, hz, window.first, window.second) - reference;
                // The tolerance is 10% of the prediction plus 1.5 ms (36 samples).
                EXPECT_NEAR (shift, predicted, 0.1 * predicted + 1.5 * fs / 1000.0) << "row " << row << " size " << size << " at " << hz << " Hz";
                EXPECT_GT (shift, previous);
                previous = shift;
            }
        }
    }
}

TEST (SpringModel, BandsDecayAtTheRatesOfDecayAndDamping)
{
    struct Case
    {
        double decay, dampFactor;
    };
    // The left spring: the damping factor weighs 1.15 on its upper bands.
    for (const auto c : { Case { 1.0, 0.0 }, Case { 3.0, 0.0 }, Case { 2.0, 2.5 }, Case { 3.0, 2.5 } })
    {
        auto model = preparedModel (0, { .decay = c.decay, .dampFactor = c.dampFactor });
        const auto response = impulseResponse (*model, (int) (3.0 * fs));
        const auto damping = c.dampFactor * 1.15;
        // For example, with decay 2 and damping factor 2.5, damping is 2.875, and the mid rate is
        // -30 * (1 + 2.875 * (4.5 / 4.2 - 1)), about -36.2 dB/s. The high rate is -30 * (1 + 2.875
        // * 0.731), about -93 dB/s. With no damping, both rates are -60 / decay.
        const auto expectedMid = -60.0 / c.decay * (1.0 + damping * (4.5 / 4.2 - 1.0));
        const auto expectedHigh = -60.0 / c.decay * (1.0 + damping * (4.5 / 2.6 - 1.0));
        // The fast highs are measured early, before they sink below what leaks in from the mids.
        const auto mid = bandDecayRate (response, 1000.0, 0.3, 0.3 + 0.5 * c.decay);
        // Even with a decay of 3, the last level is read from 1.8 s to 2.0 s, which stays within
        // the 3 s response.
        const auto high = bandDecayRate (response, 5000.0, 0.3, 0.3 + 0.2 * c.decay);
        EXPECT_NEAR (mid, expectedMid, 0.12 * std::abs (expectedMid)) << "decay " << c.decay << " damping " << c.dampFactor;
        EXPECT_NEAR (high, expectedHigh, 0.15 * std::abs (expectedHigh)) << "decay " << c.decay << " damping " << c.dampFactor;
    }
}

TEST (SpringLossFilter, FitMatchesTheTargetsItCanReach)
{
    struct Case
    {
        SpringLossFilter::Targets targets;
        // The four targets are attenuations in dB at 50 Hz, 1 kHz, 5 kHz and 8 kHz.
        bool highExact; // false where the shelf and smoother alone pass the 8 kHz target, or the low-pass cannot reach it
    };
    const Case cases[] = {
        { { 0.0, 0.2, 0.6, 1.5 }, true },
        { { 0.02, 0.25, 0.9, 2.1 }, true },
        { { 0.5, 1.0, 3.0, 4.0 }, false },
        { { 0.0, 0.01, 0.02, 0.05 }, true },
        { { 0.0, 5.0, 12.0, 30.0 }, false }, // more than the low-pass gives above its lowest corner
    };
    for (const auto& c : cases)
    {
        SpringLossFilter filter;
        filter.fit (c.targets, fs);
        const auto& t = c.targets;
        if (c.highExact)
        {
            EXPECT_NEAR (filter.attenuationDb (50.0, fs), t.at50, 0.02 * t.at50 + 0.01);
            EXPECT_NEAR (filter.attenuationDb (8000.0, fs), t.at8k, 0.02 * t.at8k + 0.01);
        }
        else
        {
            // Where the 8 kHz target cannot be met exactly, the filter must still cut 8 kHz by
            // more than it cuts 5 kHz.
            EXPECT_GT (filter.attenuationDb (8000.0, fs), t.at5k);
        }
        EXPECT_NEAR (filter.attenuationDb (1000.0, fs), t.at1k, 0.02 * t.at1k + 0.01);
        EXPECT_NEAR (filter.attenuationDb (5000.0, fs), t.at5k, 0.02 * t.at5k + 0.01);
        // The filter's overall gain stays at or below 1.0094 for every case.
        EXPECT_LE (filter.gain, 1.0094f);
    }
}

TEST (SpringModel, StaysBoundedAndFiniteAtTheEndsOfEveryRange)
{
    // ScopedNoDenormals flushes denormals to zero while the model runs, as it would in a real
    // audio block.
    juce::ScopedNoDenormals noDenormals;
    const Settings cases[] = {
        { 60.0, 1.5, 5.0, 2.0, 2.0, 0.0 },
        { 60.0, 1.5, 0.0, 2.0, 2.0, 3.0 },
        { 60.0, 0.0, 5.0, 0.0, 0.0, 0.0 },
        { 0.01, 1.5, 5.0, 2.0, 2.0, 3.0 },
        { 60.0, 9.0, 7.0, 9.0, 9.0, -4.0 }, // beyond every range
    };
    for (const auto& s : cases)
    {
        auto model = preparedModel (1, s);
        std::minstd_rand random (3);
        std::uniform_real_distribution<float> noise (-1.6f, 1.6f);
        const auto second = (size_t) fs;
        std::vector<double> energyPerSecond;
        for (int t = 0; t < 8; ++t)
        {
            double sum = 0.0;
            for (size_t i = 0; i < second; ++i)
            {
                // Each run is one second of noise up to ±1.6 followed by seven seconds of silence.
                const auto x = t == 0 ? noise (random) : 0.0f;
                // mod sweeps from 0 to 508 and back every 4000 samples, and the second read gets
                // 600 - mod, so the two reads move against each other.
                const auto mod = (float) (508.0 * (0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * (double) i / 4000.0)));
                float out = 0.0f;
                model->processSample (x, out, mod, 600.0f - mod);
                ASSERT_TRUE (std::isfinite (out)) << "second " << t << " sample " << i;
                sum += (double) out * out;
            }
            energyPerSecond.push_back (sum);
        }
        // The check starts at second 2, because second 1 is the first without input and is
        // compared only as the earlier value. After that, energy may never grow by more than 5%;
        // the 1e-20 lets seconds of exact silence pass.
        for (size_t t = 2; t < energyPerSecond.size(); ++t)
            EXPECT_LE (energyPerSecond[t], energyPerSecond[t - 1] * 1.05 + 1e-20)
                << "decay " << s.decay << " size " << s.size << " damping " << s.dampFactor << " second " << t;
    }
}

TEST (SpringModel, SilenceGivesExactZerosBeforeAndAfterATail)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto mod : { 0.0f, 37.25f })
    {
        // A decay of 0.1 lets the tail end well within its 4 s.
        auto model = preparedModel (0, { .decay = 0.1 });
        std::vector<float> silence ((size_t) fs / 2);
        for (auto& y : silence)
            model->processSample (0.0f, y, mod, mod);
        // Before any input, the model must give exact zeros, not tiny values.
        EXPECT_EQ (energy (silence, 0, silence.size()), 0.0);

        const auto tail = impulseResponse (*model, (int) (4.0 * fs), mod);
        EXPECT_GT (energy (tail, 0, tail.size() / 4), 0.0);
        const auto last = std::find_if (tail.rbegin(), tail.rend(), [] (float y) { return y != 0.0f; });
        // tail.rend() - last is one more than the index of the last nonzero sample, so every
        // sample after 2.5 s must be exactly zero.
        EXPECT_LT (tail.rend() - last, (long) (2.5 * fs)) << "the tail ends in exact zeros";
    }
}

TEST (SpringModel, ModulatedReadsInterpolateAndAreLimited)
{
    struct Case
    {
        float mod, sameAs;
    };
    // Modulation is limited to the range 0 to 508: -5 plays like 0 and 900 plays like 508.
    for (const auto c : { Case { -5.0f, 0.0f }, Case { 900.0f, 508.0f } })
    {
        auto a = preparedModel (0), b = preparedModel (0);
        EXPECT_EQ (impulseResponse (*a, 12000, c.mod), impulseResponse (*b, 12000, c.sameAs)) << c.mod;
    }

    // A quarter sample more delay moves the first echo by about a quarter sample per reflection.
    auto whole = preparedModel (0), quarter = preparedModel (0);
    const auto x = impulseResponse (*whole, 4000, 0.0f), y = impulseResponse (*quarter, 4000, 0.25f);
    EXPECT_NE (x, y);
    // A quarter sample of extra delay changes the samples but must leave the energy within 5%.
    EXPECT_NEAR (energy (y, 0, y.size()), energy (x, 0, x.size()), 0.05 * energy (x, 0, x.size()));
}

// Junctions rotated for several samples at once (a pair for two, one for four) must leave the
// rails exactly as single rotations do, wherever the cells sit in the ring, its last cells included.
TEST (SpringJunctionRotation, RotationsOverSeveralSamplesEqualSingleRotations)
{
    // A ring of 16 cells with mask 15 wraps indices, so the blocks that start near the end wrap
    // back to the first cells.
    constexpr int size = 16, mask = size - 1;
    // Each rotation's last two values square and add to 1: 0.36 + 0.64 and 0.0784 + 0.9216.
    const twdsp::SpringRotation first { -3, 5, -0.6f, 0.8f }, second { -9, 12, 0.28f, 0.96f };
    twdsp::SpringRotationPair pair;
    pair.set (first, second);

    using Rails = std::array<float, size>;
    struct Case
    {
        const char* name;
        int samples;
        std::function<void (Rails&, Rails&, int)> together;
        std::vector<twdsp::SpringRotation> singles;
    };
    const Case cases[] = {
        { "pair", 2, [&] (Rails& r1, Rails& r2, int n) { pair.rotateTwoSamples (r1.data(), r2.data(), n, mask); }, { first, second } },
        { "first four", 4, [&] (Rails& r1, Rails& r2, int n) { twdsp::rotateFourSamples (first, r1.data(), r2.data(), n, mask); }, { first } },
        { "second four", 4, [&] (Rails& r1, Rails& r2, int n) { twdsp::rotateFourSamples (second, r1.data(), r2.data(), n, mask); }, { second } },
        { "first eight, SSE2", 8, [&] (Rails& r1, Rails& r2, int n) { twdsp::rotateEightSamples (&first, 1, r1.data(), r2.data(), n, mask, false); }, { first } },
        { "first eight, AVX where the processor has it", 8,
          [&] (Rails& r1, Rails& r2, int n) { twdsp::rotateEightSamples (&first, 1, r1.data(), r2.data(), n, mask, twdsp::cpu::hasAvx); }, { first } },
        { "second eight, AVX where the processor has it", 8,
          [&] (Rails& r1, Rails& r2, int n) { twdsp::rotateEightSamples (&second, 1, r1.data(), r2.data(), n, mask, twdsp::cpu::hasAvx); }, { second } },
    };

    std::minstd_rand random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (const auto& c : cases)
        for (int n = 0; n < size; n += c.samples)
        {
            Rails rail1, rail2;
            for (size_t i = 0; i < (size_t) size; ++i)
            {
                rail1[i] = noise (random);
                rail2[i] = noise (random);
            }
            auto single1 = rail1, single2 = rail2;
            c.together (rail1, rail2, n);
            // The reference applies, for each sample in turn, every single rotation in the listed
            // order.
            for (int t = 0; t < c.samples; ++t)
                for (const auto& rotation : c.singles)
                    twdsp::rotateJunction (rotation, single1.data(), single2.data(), n + t, mask);
            for (size_t i = 0; i < (size_t) size; ++i)
            {
                ASSERT_EQ (rail1[i], single1[i]) << c.name << ", n " << n << ", cell " << i;
                ASSERT_EQ (rail2[i], single2[i]) << c.name << ", n " << n << ", cell " << i;
            }
        }
}

// Junctions that wait rotate what they owe with the coefficients of the samples they owe it for: a
// model whose diffusion, end or shape changes between blocks of any length must give exactly what a
// model rotating every junction at every sample gives.
TEST (SpringModel, BatchedJunctionsFollowChangingParametersLikeOneAtATime)
{
    struct Case
    {
        const char* name;
        std::vector<int> blocks; // lengths, repeated
        std::function<Settings (int block)> settingsAt;
    };
    // swing cycles through 0, 0.5 and 1.0 as the block index goes 0, 1, 2.
    const auto swing = [] (int block) { return (double) (block % 3) * 0.5; };
    const Case cases[] = {
        { "diffusion, odd blocks", { 1, 3, 2, 5, 7 }, [&] (int b) { return Settings { .diffusion = 0.25 + swing (b) }; } },
        { "end, blocks off the fours", { 2, 5, 6, 3 }, [&] (int b) { return Settings { .endParam = swing (b) * 2.0 }; } },
        { "shape and diffusion, single samples", { 1 }, [&] (int b) { return Settings { .diffusion = 1.5 - swing (b), .shapeParam = 2.0 - swing (b + 1) * 2.0 }; } },
    };

    constexpr int length = 3000;
    for (const auto& c : cases)
        for (int row = 0; row < 2; ++row)
        {
            std::array<SpringModel, 2> models;
            // Both models get the same parameters and input; only their junction schedule differs.
            models[0].prepare (fs, descriptorOf (row), timingOf (row), SpringModel::JunctionSchedule::batched);
            models[1].prepare (fs, descriptorOf (row), timingOf (row), SpringModel::JunctionSchedule::oneAtATime);

            std::minstd_rand random (7);
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            int block = 0, left = 0;
            for (int i = 0; i < length; ++i, --left)
            {
                if (left == 0)
                {
                    const auto s = c.settingsAt (block);
                    for (auto& model : models)
                        model.update (s.decay, s.diffusion, s.size, s.endParam, s.shapeParam, s.dampFactor);
                    // The block lengths repeat in a cycle; for example, { 1, 3, 2, 5, 7 } changes
                    // the settings after samples 1, 4, 6, 11 and 18.
                    left = c.blocks[(size_t) block % c.blocks.size()];
                    ++block;
                }
                const auto x = noise (random);
                float batched = 0.0f, single = 0.0f;
                models[0].processSample (x, batched, 0.0f, 0.0f);
                models[1].processSample (x, single, 0.0f, 0.0f);
                // Only exact equality is accepted: a junction that waits must rotate what it owes
                // with the coefficients of the sample it owes it for.
                ASSERT_EQ (batched, single) << c.name << ", row " << row << ", sample " << i;
            }
        }
}

// The rails' loss by either kernel: every sample scaled, those below the floor in magnitude (and
// NaN) cleared, the floor itself kept, on both signs.
TEST (SpringRailLoss, KernelsScaleAndClearBelowTheFloorLikeTheScalarRule)
{
    using Kernel = void (*) (float*, size_t, float, float);
    std::vector<Kernel> kernels { &twdsp::SpringRailLoss::applySse2 };
    if (twdsp::cpu::hasAvx)
        kernels.push_back (&twdsp::SpringRailLoss::applyAvx);

    // The floor itself must be kept, and the next float below it in magnitude must be cleared.
    constexpr float floor = 1e-30f, factor = 0.999f;
    const float special[] = { floor, -floor, std::nextafter (floor, 0.0f), -std::nextafter (floor, 0.0f), 0.0f, -0.0f,
                              std::numeric_limits<float>::quiet_NaN(), 1.0f, -3.5f, 1e-20f };
    std::vector<float> ring (64);
    std::minstd_rand random (5);
    std::uniform_real_distribution<float> exponent (-40.0f, 1.0f);
    // The first 30 cells repeat the ten special values three times, so they fall at different
    // offsets within the kernels' vectors. The rest have magnitudes from 1e-40 to 10 with
    // alternating signs.
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = i < std::size (special) * 3 ? special[i % std::size (special)] : (i % 2 != 0 ? -1.0f : 1.0f) * std::pow (10.0f, exponent (random));

    for (const auto kernel : kernels)
    {
        auto scaled = ring;
        kernel (scaled.data(), scaled.size(), factor, floor);
        for (size_t i = 0; i < ring.size(); ++i)
        {
            const auto v = ring[i];
            // NaN fails both comparisons and -0.0 is below the floor, so both are expected as
            // +0.0.
            const auto expected = (v >= floor || v <= -floor) ? v * factor : 0.0f;
            // Comparing bits rather than values tells +0 from -0 and makes a NaN output fail.
            ASSERT_EQ (std::bit_cast<std::uint32_t> (scaled[i]), std::bit_cast<std::uint32_t> (expected)) << "sample " << i << " = " << v;
        }
    }
}
