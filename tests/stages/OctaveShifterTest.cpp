/*
 * Tests an octave shifter by sending sines and bursts through it and checking where the output's
 * spectral peak lands, how much it lags, and whether exact sample values hold. makeShifter builds
 * a shifter that synthesizes in one direction: the direction flags, per-channel detune rotations
 * and seeds are set before prepare, and the two direction gains after it. run pushes an
 * equal-length stereo input through process block by block. The parameterized test checks a shift
 * of one octave and, for bin-centred sines, the purity of the result. The fixed tests check the
 * lag against latency, exact zeros from silence or zero gain, bit-identical output however the
 * input is cut, and decorrelation by seeding, with a reset bringing the same start phases back.
 */
#include "StageTestSupport.h"

#include "dsp/stages/OctaveShifter.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace twdsp;
using testing_support::sine;
using testing_support::Spectrum;

namespace
{
// Sample rate of every shifter and signal here; binHz below is derived from it.
constexpr double rate = 48000.0;

// Zero seeds are what the tests use for the unseeded case; the seeded tests pass fixed pairs so
// that runs repeat exactly.
std::unique_ptr<OctaveShifter> makeShifter (bool up, std::uint32_t seedLeft = 0, std::uint32_t seedRight = 0)
{
    auto shifter = std::make_unique<OctaveShifter>();
    shifter->synthesizeUp = up;
    shifter->synthesizeDown = ! up;
    // The two channels get different rotations in each direction, so a test that expects unseeded
    // channels to match must first give channel 1 the left rotation.
    shifter->setDetuneRotation (0, up ? 0.00042 : 0.00201);
    shifter->setDetuneRotation (1, up ? 0.00137 : 0.00317);
    shifter->setSeed (0, seedLeft);
    shifter->setSeed (1, seedRight);
    shifter->prepare (rate);
    shifter->ascendGain = up ? 1.0f : 0.0f;
    shifter->descendGain = up ? 0.0f : 1.0f;
    return shifter;
}

struct Output
{
    std::vector<double> left, right;
};

// Both outputs are sized from inLeft, so inRight must hold at least as many samples. With 40000
// samples in blocks of 480 there are 83 full blocks (39840 samples), then one block of 160.
Output run (OctaveShifter& shifter, const std::vector<double>& inLeft, const std::vector<double>& inRight,
            int blockSize = 480)
{
    Output out { std::vector<double> (inLeft.size()), std::vector<double> (inLeft.size()) };
    for (size_t start = 0; start < inLeft.size(); start += (size_t) blockSize)
    {
        // Shortens only the last block, to whatever remains.
        const auto n = (int) std::min ((size_t) blockSize, inLeft.size() - start);
        shifter.process (inLeft.data() + start, inRight.data() + start, out.left.data() + start,
                         out.right.data() + start, n);
    }
    return out;
}

// One shift to check: the direction, the input frequency, whether the channels are seeded, and
// whether the purity check applies.
struct ShiftCase
{
    bool up;
    double inputHz;
    bool seeded;     // random start phases, as for speaker pairs 1..8
    bool checkPurity; // a sine at a bin centre: nothing else within 30 dB
};

class OctaveShift : public ::testing::TestWithParam<ShiftCase>
{
};

TEST_P (OctaveShift, MovesASineByAnOctave)
{
    const auto c = GetParam();
    // For example an up shift of 20 * binHz expects a peak at 40 * binHz, and a down shift of 38 *
    // binHz expects one at 19 * binHz.
    const auto expectedHz = c.up ? 2.0 * c.inputHz : c.inputHz / 2.0;
    auto shifter = c.seeded ? makeShifter (c.up, c.up ? 0x51 : 0x17, c.up ? 0xA3 : 0xE9) : makeShifter (c.up);
    // Two seconds of a 0.5-amplitude sine, fed unchanged into both channels.
    const auto input = sine (c.inputHz, 0.5, rate, 2 * 48000);
    const auto out = run (*shifter, input, input);

    for (const auto* channel : { &out.left, &out.right })
    {
        const Spectrum spectrum (*channel, 15, rate);
        const auto peak = spectrum.peakFrequency (20.0, 20000.0);
        // The ratio must be within 0.2 %, so an expected 2000 Hz peak may lie anywhere from 1996
        // to 2004 Hz.
        EXPECT_NEAR (peak / expectedHz, 1.0, 0.002) << "peak at " << peak;

        const auto peakDb = spectrum.levelAt (expectedHz);
        EXPECT_GT (peakDb, -16.0);

        if (c.checkPurity)
        {
            // Beyond the shifter's own resolution (two of its bins) around the peak.
            const auto resolution = (int) std::ceil (2.0 * rate / OctaveShifter::frameSize / spectrum.binWidth()) + 4;
            // The shifter's bin width, which is rate / frameSize, is doubled, converted into
            // analysis bins, rounded up and widened by 4 more bins. Everything outside that span
            // must then sit at least 30 dB below the peak.
            EXPECT_LE (spectrum.strongestOutside ({ expectedHz }, resolution), peakDb - 30.0);
        }
    }
}

// Spacing of the shifter's bins. Inputs at whole multiples of it sit on bin centres, which is why
// only those cases check purity, while the 1000 Hz and 440 Hz cases do not.
constexpr double binHz = rate / OctaveShifter::frameSize;

INSTANTIATE_TEST_SUITE_P (
    Octaves, OctaveShift,
    ::testing::Values (ShiftCase { true, 20 * binHz, false, true }, ShiftCase { true, 85 * binHz, true, true },
                       ShiftCase { true, 474 * binHz, true, true }, ShiftCase { false, 38 * binHz, false, true },
                       ShiftCase { false, 86 * binHz, false, true }, ShiftCase { false, 256 * binHz, false, true },
                       ShiftCase { false, 751 * binHz, false, true }, ShiftCase { true, 1000.0, true, false },
                       ShiftCase { false, 1000.0, false, false }, ShiftCase { false, 440.0, true, false }));

// A burst's energy centre comes out frameSize - 1 samples later in both directions.
TEST (OctaveShifter, OutputLagsTheInputByTheFrameLength)
{
    for (const bool up : { true, false })
    {
        auto shifter = makeShifter (up);
        // The burst occupies samples 3073 to 11264, so its window peaks at sample 7169.
        constexpr int burstLength = 8192, burstStart = 3 * 1024 + 1; // centred between two frames
        std::vector<double> input (40000, 0.0);
        for (int i = 0; i < burstLength; ++i)
        {
            // A Hann window, so the burst's energy is centred on its middle.
            const auto w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / burstLength);
            input[(size_t) (burstStart + i)] = w * std::sin (2.0 * std::numbers::pi * 1500.0 * i / rate);
        }

        const auto out = run (*shifter, input, input);

        // Energy-weighted mean sample index of a signal. A silent output makes total zero, and the
        // result is then not a number.
        auto centre = [] (const std::vector<double>& x) {
            double weighted = 0.0, total = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                weighted += (double) i * x[i] * x[i];
                total += x[i] * x[i];
            }
            return weighted / total;
        };

        // The shift of the energy centre must equal latency to within 64 samples, in both
        // directions.
        EXPECT_NEAR (centre (out.left) - centre (input), (double) OctaveShifter::latency, 64.0) << (up ? "up" : "down");
    }
}

TEST (OctaveShifter, SilenceOrZeroGainGivesExactZeros)
{
    // With both directions switched on and both gains at 1, every synthesis path runs, seeded.
    auto shifter = makeShifter (true, 0x51, 0xA3);
    shifter->synthesizeDown = true;
    shifter->descendGain = 1.0f;

    const std::vector<double> silence (20000, 0.0);
    const auto quiet = run (*shifter, silence, silence);
    // Checks exact equality rather than nearness, so even tiny residues would fail.
    for (size_t i = 0; i < silence.size(); ++i)
        ASSERT_TRUE (quiet.left[i] == 0.0 && quiet.right[i] == 0.0) << i;

    // The gains are zeroed on the same running shifter without a reset, and a loud sine must then
    // still give exact zeros.
    shifter->ascendGain = shifter->descendGain = 0.0f;
    const auto loud = sine (700.0, 0.8, rate, 20000);
    const auto muted = run (*shifter, loud, loud);
    for (size_t i = 0; i < loud.size(); ++i)
        ASSERT_TRUE (muted.left[i] == 0.0 && muted.right[i] == 0.0) << i;
}

// Blocks of a frame or longer included: a frame whose window reaches into sound is never taken for
// one of silence.
TEST (OctaveShifter, OutputDoesNotDependOnHowTheInputIsCut)
{
    // Three frames of input, the first of them zeroed, so there is a frame of silence before the
    // sound starts.
    auto input = sine (900.0, 0.5, rate, 3 * OctaveShifter::frameSize);
    std::fill (input.begin(), input.begin() + OctaveShifter::frameSize, 0.0); // silence, then sound

    for (const bool up : { true, false })
    {
        auto reference = makeShifter (up, 0x51, 0xA3);
        // Blocks of a single sample are the reference that every other cut must reproduce bit for
        // bit.
        const auto expected = run (*reference, input, input, 1);

        // 97 does not divide the frame, 512 is arbitrary, and the last two sizes cover a whole
        // frame and two frames per call.
        for (const int blockSize : { 97, 512, OctaveShifter::frameSize, 2 * OctaveShifter::frameSize })
        {
            auto shifter = makeShifter (up, 0x51, 0xA3);
            const auto out = run (*shifter, input, input, blockSize);
            EXPECT_EQ (out.left, expected.left) << (up ? "up" : "down") << ", blocks of " << blockSize;
            EXPECT_EQ (out.right, expected.right) << (up ? "up" : "down") << ", blocks of " << blockSize;
        }
    }
}

TEST (OctaveShifter, SeededChannelsDecorrelateAndUnseededOnesMatch)
{
    const auto input = sine (900.0, 0.5, rate, 16384);
    auto largestDifference = [] (const Output& o) {
        double d = 0.0;
        for (size_t i = 0; i < o.left.size(); ++i)
            d = std::max (d, std::abs (o.left[i] - o.right[i]));
        return d;
    };

    auto unseeded = makeShifter (true);
    // With both channels on seed 0 and the same rotation, left and right must agree to within
    // 1e-5.
    unseeded->setDetuneRotation (1, 0.00042); // same rotation as the left channel
    unseeded->reset();
    EXPECT_LT (largestDifference (run (*unseeded, input, input)), 1e-5);

    auto seeded = makeShifter (true, 0x51, 0xA3);
    const auto different = run (*seeded, input, input);
    // Seeding must push the channels at least 0.05 apart at some sample.
    EXPECT_GT (largestDifference (different), 0.05);

    // A reset brings back the same start phases.
    seeded->reset();
    // After a reset the seeded shifter must give the left output again bit for bit.
    EXPECT_EQ (run (*seeded, input, input).left, different.left);
}

} // namespace
