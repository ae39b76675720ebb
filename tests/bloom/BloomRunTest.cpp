// The Bloom type over whole blocks: independence of the block size, bounds under loud input and
// extreme or non-finite settings, exact silence after a tail, width.
#include "BloomTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace bloom_test;
using twdsp::BloomParams;

TEST (BloomRun, BlockSizesDoNotChangeTheOutput)
{
    struct Case { double rate; int program; };
    // BLOOM at two host rates, and program 0 at 96 kHz.
    for (const auto c : { Case { 48000.0, 4 }, Case { 44100.0, 4 }, Case { 96000.0, 0 } })
    {
        auto input = algos_test::noise (0.4, c.rate, 0.5);
        // Only the first quarter carries noise; the rest lets the tail play out, so any difference
        // in it shows.
        for (auto& channel : input)
            std::fill (channel.begin() + (long) channel.size() / 4, channel.end(), 0.0);
        BloomParams p;
        p.decay = 3.0f;
        p.modDepth = 0.5f;
        p.depthScale = 40.0f;
        p.preDelayMs = 7.3f;
        // A 31000 Hz machine rate and a 7.3 ms pre-delay put machine-sample boundaries at uneven
        // points inside blocks.
        p.machineRate = 31000.0f;

        auto whole = selectedBloom (c.rate);
        whole->selectProgram (c.program);
        const auto reference = run (*whole, input, p, 512);
        // Blocks of 1, 77 and 511 cut the input where the 512-sample reference never does, and the
        // outputs must match bit for bit.
        for (const int block : { 1, 77, 511 })
        {
            auto bloom = selectedBloom (c.rate);
            bloom->selectProgram (c.program);
            ASSERT_EQ (run (*bloom, input, p, block), reference) << c.rate << " Hz in blocks of " << block;
        }
    }
}

// A block runs its output filters side by side after the machine: the same as taking its samples
// one by one through runSample, across the chunks a block is cut into.
TEST (BloomRun, BlocksPlayAsSampleBySampleRuns)
{
    const auto input = algos_test::noise (0.1, 48000.0, 0.5);
    BloomParams p;
    p.modDepth = 0.5f;
    p.depthScale = 40.0f;
    p.levelCompensation = false;
    auto blocks = selectedBloom();
    auto samples = selectedBloom();
    double left[1], right[1];
    // A one-sample call on each machine comes first, so both have taken up p before runSample,
    // which takes no parameters.
    blocks->process (input[0].data(), input[1].data(), left, right, 1, p);
    samples->process (input[0].data(), input[1].data(), left, right, 1, p);

    const int n = (int) input[0].size() - 1;
    std::vector<double> outLeft ((size_t) n), outRight ((size_t) n);
    blocks->process (input[0].data() + 1, input[1].data() + 1, outLeft.data(), outRight.data(), n, p);
    for (int i = 0; i < n; ++i)
    {
        // runSample takes the mono average of the two inputs.
        const auto y = samples->runSample ((input[0][(size_t) i + 1] + input[1][(size_t) i + 1]) * 0.5);
        // Mid and side are rebuilt at width 1, so mid+side is y.left and mid-side is y.right. The
        // block's output must match them exactly.
        const auto mid = (y.left + y.right) * 0.5, side = (y.left - y.right) * 0.5 * 1.0;
        ASSERT_EQ (outLeft[(size_t) i], mid + side) << "sample " << i;
        ASSERT_EQ (outRight[(size_t) i], mid - side) << "sample " << i;
    }
}

TEST (BloomRun, LoudInputsAndExtremeSettingsStayFiniteAndBounded)
{
    // extreme sits at or near each range limit, beyond goes far past them, and tiny goes to zero
    // or below.
    BloomParams extreme;
    extreme.decay = 90.0f;
    extreme.size = 4.0f;
    extreme.damping = 0.0f;
    extreme.machineRate = 6000.0f;
    extreme.preDelayMs = 500.0f;
    extreme.width = 2.0f;
    extreme.modDepth = 1.0f;
    extreme.modRate = 10.0f;
    extreme.depthScale = 1.0e5f;
    BloomParams beyond = extreme;
    beyond.decay = 1.0e9f;
    beyond.size = 1.0e4f;
    beyond.damping = -7.0f;
    beyond.machineRate = 1.0e9f;
    beyond.width = 50.0f;
    beyond.modDepth = 9.0f;
    BloomParams tiny;
    tiny.decay = 0.0f;
    tiny.size = 0.0f;
    tiny.machineRate = 0.0f;
    tiny.width = -3.0f;
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Every field is NaN or an infinity except the single bool.
    const BloomParams nonFinite { nan, inf, -inf, nan, inf, -inf, true, inf, nan, inf };

    struct Case { BloomParams params; double level; int bits, program; };
    // Each case pairs settings with an input level, word length and program. The loudest input,
    // 100, runs at the defaults.
    const Case cases[] { { BloomParams {}, 100.0, 12, 4 }, { extreme, 1.0, 12, 4 }, { beyond, 30.0, 12, 4 }, { tiny, 1.0, 12, 4 },
                         { nonFinite, 1.0, 12, 4 }, { extreme, 1.0, 0, 4 }, { extreme, 1.0, 12, 3 }, { beyond, 1.0, 4, 5 } };
    for (const auto& c : cases)
    {
        auto bloom = selectedBloom();
        bloom->setWordLength (c.bits);
        bloom->selectProgram (c.program);
        auto input = algos_test::noise (8.0, 48000.0, c.level);
        // A NaN and a negative infinity in the input must not reach the output.
        input[0][1000] = std::numeric_limits<double>::quiet_NaN();
        input[1][2000] = -std::numeric_limits<double>::infinity();
        const auto out = run (*bloom, input, c.params);
        ASSERT_TRUE (algos_test::allFinite (out)) << c.bits << " bits, program " << c.program;
        // Words reach 8 at most; interpolation, the output filter, width 2 and the +18 dB ceiling
        // of the level compensation stay well inside this.
        EXPECT_LT (algos_test::peak (out), 8.0 * 1.5 * 3.0 * 8.0) << c.bits << " bits, program " << c.program;
        // After the run the accumulator still lies within the word range.
        EXPECT_GE (bloom->accumulator(), bloom->wordMin());
        EXPECT_LE (bloom->accumulator(), bloom->wordMax());
    }
}

TEST (BloomRun, SilenceGivesExactZerosBeforeAndAfterATail)
{
    struct Case { float decay, size, modDepth; int bits, program; double seconds; };
    // Covers a short decay, a modulated program 0, 0-bit words and REVERSE. Each case must fall to
    // exact zeros.
    const Case cases[] { { 0.1f, 1.0f, 0.0f, 12, 4, 4.0 }, { 2.0f, 1.0f, 0.0f, 12, 4, 9.0 }, { 1.0f, 0.5f, 1.0f, 12, 0, 6.0 },
                         { 2.0f, 1.0f, 0.0f, 0, 4, 4.0 }, { 1.0f, 1.0f, 0.0f, 12, 5, 4.0 } };
    for (const auto& c : cases)
    {
        BloomParams p;
        p.decay = c.decay;
        p.size = c.size;
        p.modDepth = c.modDepth;
        p.depthScale = 40.0f;
        auto bloom = selectedBloom();
        bloom->setWordLength (c.bits);
        bloom->selectProgram (c.program);
        // A silent input on a fresh machine must give exact zeros, with no offset or noise.
        const auto quiet = run (*bloom, algos_test::impulse (0.5, 48000.0, 0.0, 0.0), p);
        EXPECT_EQ (algos_test::peak (quiet), 0.0);

        const auto tail = run (*bloom, algos_test::impulse (c.seconds, 48000.0, 0.5, 0.5), p);
        EXPECT_GT (algos_test::peak (tail), 1e-3);
        EXPECT_LT (algos_test::lastNonZeroSeconds (tail, 48000.0), c.seconds - 1.0)
            << c.decay << " s, " << c.bits << " bits, program " << c.program << ": the last second is exact zeros";
    }
}

TEST (BloomRun, WidthZeroIsMonoAndInPlaceMatchesSeparateBuffers)
{
    BloomParams p;
    p.width = 0.0f;
    const auto input = algos_test::noise (0.3, 48000.0, 0.5);
    const auto mono = run (*selectedBloom(), input, p);
    // At width 0 the side vanishes, so the two channels match exactly.
    EXPECT_EQ (mono[0], mono[1]);
    EXPECT_GT (algos_test::peak (mono), 1e-3);

    p.width = 1.6f;
    const auto apart = run (*selectedBloom(), input, p);
    auto bloom = selectedBloom();
    // This copy is processed in 512-sample chunks, using each chunk's input buffers as its output.
    auto inPlace = input;
    juce::ScopedNoDenormals noDenormals;
    for (size_t start = 0; start < inPlace[0].size(); start += 512)
    {
        const auto n = (int) std::min<size_t> (512, inPlace[0].size() - start);
        bloom->process (inPlace[0].data() + start, inPlace[1].data() + start, inPlace[0].data() + start, inPlace[1].data() + start, n, p);
    }
    // Processing in place must give exactly what separate buffers give.
    EXPECT_EQ (inPlace, apart);
    EXPECT_NE (apart[0], apart[1]);
}

TEST (BloomRun, MachineRateBoundsTheBandAndWordLengthSetsTheFloor)
{
    const double rate = 48000.0;
    const auto toneEnergy = [&] (float machineRate, double hz, int bits, double level)
    {
        // A 0.4 s sine, identical on both channels.
        Channels input (2, std::vector<double> ((size_t) (0.4 * rate)));
        for (size_t i = 0; i < input[0].size(); ++i)
            input[0][i] = input[1][i] = level * std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
        auto bloom = selectedBloom (rate);
        bloom->setWordLength (bits);
        BloomParams p;
        p.machineRate = machineRate;
        p.levelCompensation = false;
        const auto out = run (*bloom, input, p);
        double energy = 0.0;
        for (const auto& channel : out)
            for (auto i = (size_t) (0.1 * rate); i < channel.size(); ++i)
                energy += channel[i] * channel[i];
        return energy;
    };
    const auto db = [] (double a, double b) { return 10.0 * std::log10 (a / b); };

    // The anti-alias filters close at 0.42 x the machine rate: 5040 Hz at 12 kHz.
    const auto passed = toneEnergy (12000.0f, 1000.0, 12, 0.5);
    // At a 12 kHz machine rate, 9000 Hz lies above the cutoff and must fall 40 dB below the 1000
    // Hz tone.
    EXPECT_LT (db (toneEnergy (12000.0f, 9000.0, 12, 0.5), passed), -40.0);
    // At 48 kHz the cutoff is 20160 Hz, so 9000 Hz stays within 15 dB of 1000 Hz.
    EXPECT_GT (db (toneEnergy (48000.0f, 9000.0, 12, 0.5), toneEnergy (48000.0f, 1000.0, 12, 0.5)), -15.0);

    // A tone at -80 dB is below one input step of 16-bit words but well above it with 12 more bits.
    EXPECT_EQ (toneEnergy (24000.0f, 1000.0, 0, 1e-4), 0.0);
    EXPECT_GT (toneEnergy (24000.0f, 1000.0, 12, 1e-4), 0.0);
    // With 12 bits the energy scales with the level squared: (1e-4 / 0.5)^2 = 4e-8, about -74 dB,
    // matched within 0.5 dB.
    EXPECT_NEAR (db (toneEnergy (24000.0f, 1000.0, 12, 1e-4), toneEnergy (24000.0f, 1000.0, 12, 0.5)), db (1e-8, 0.25), 0.5);
}
