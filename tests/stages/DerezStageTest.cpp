/*
 * Tests DerezStage through a helper that copies a mono input into both channels, runs the stage in
 * 512-sample blocks with equal left and right amounts, and returns the left channel. The helper
 * keeps the stage it is given, so successive calls continue its state. This lets a test check what
 * a bypassed block leaves behind. The other checks cover the sample-and-hold images at the
 * expected hold rates, the level and voicing gains, and recovery from NaN and infinity. Every
 * stage is prepared before it processes.
 */
#include "StageTestSupport.h"

#include "dsp/stages/character/DerezStage.h"
#include <support/SpectrumAnalysis.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace twdsp;
using testing_support::sine;
using testing_support::Spectrum;

namespace
{
std::vector<double> derezzed (DerezStage& stage, const std::vector<double>& input, float amount)
{
    auto left = input, right = input;
    stage_tests::runInBlocks (left, right, 512, [&] (double* l, double* r, int n) { stage.process (l, r, n, amount, amount); });
    return left;
}

TEST (DerezStage, AtZeroTheBlockIsUntouchedAndTheNextAudibleBlockStartsFresh)
{
    DerezStage stage, fresh;
    stage.prepare (48000.0);
    fresh.prepare (48000.0);
    const auto input = sine (700.0, 0.5, 48000.0, 4096);

    // Both stages start fresh, so their first 0.6 runs are equal. After this call the stage under
    // test already carries state.
    EXPECT_EQ (derezzed (stage, input, 0.6f), derezzed (fresh, input, 0.6f));
    EXPECT_EQ (derezzed (stage, input, 0.0f), input);
    // An amount of 5e-5 is treated like zero: the block comes back bit for bit.
    EXPECT_EQ (derezzed (stage, input, 5e-5f), input);

    DerezStage another;
    another.prepare (48000.0);
    // After the bypassed blocks, a 0.6 run must equal a newly prepared stage. The state left by
    // the first 0.6 run therefore does not leak into it.
    EXPECT_EQ (derezzed (stage, input, 0.6f), derezzed (another, input, 0.6f));
}

struct HoldCase
{
    double rate;
    float amount;
    double holdRate;
};

class DerezHold : public ::testing::TestWithParam<HoldCase>
{
};

// A sample-and-hold at rate H mirrors a tone at f to H - f and H + f: the images show the number
// of holds per second.
TEST_P (DerezHold, ImagesFallAroundTheHoldRate)
{
    const auto c = GetParam();
    constexpr double f = 997.0;
    DerezStage stage;
    stage.prepare (c.rate);
    // Two seconds of a 997 Hz tone.
    const auto out = derezzed (stage, sine (f, 0.5, c.rate, (int) c.rate * 2), c.amount);
    const Spectrum spectrum (out, 16, c.rate);

    // For example, at 48 kHz with a 16000 Hz hold rate the images are 15003 Hz and 16997 Hz.
    // Images at or above Nyquist are skipped.
    for (const auto image : { c.holdRate - f, c.holdRate + f })
    {
        if (image >= c.rate / 2)
            continue;
        const auto found = spectrum.peakFrequency (image - 20.0, image + 20.0);
        // The peak is searched within 20 Hz of the image and must lie within 0.1 Hz of it.
        EXPECT_NEAR (found, image, 0.1) << "image near " << image;
        // Each image must be no more than 60 dB below the tone.
        EXPECT_GT (spectrum.levelAt (image), spectrum.levelAt (f) - 60.0);
    }
}

// The hold rate depends only on the amount, 16000 Hz at 0.5 and 9000 Hz at 1.0, at every sample
// rate listed.
INSTANTIATE_TEST_SUITE_P (Paths, DerezHold,
                          ::testing::Values (HoldCase { 48000.0, 0.5f, 16000.0 }, HoldCase { 48000.0, 1.0f, 9000.0 },
                                             HoldCase { 44100.0, 0.5f, 16000.0 }, HoldCase { 44100.0, 1.0f, 9000.0 },
                                             HoldCase { 96000.0, 1.0f, 9000.0 }));

TEST (DerezStage, LevelGainMakesUpWhatTheProcessingLoses)
{
    EXPECT_DOUBLE_EQ (DerezStage::levelGain (0.0), 1.0);
    // levelGain is unity at zero and otherwise 10^(dB/20) of a sum of two dB terms. At 0.5 the sum
    // is 6.189 dB, a gain of about 2.039. At 1.0 it is 4.527 dB, about 1.684.
    EXPECT_NEAR (DerezStage::levelGain (0.5), std::pow (10.0, (2.615 + 3.574) / 20.0), 1e-12);
    EXPECT_NEAR (DerezStage::levelGain (1.0), std::pow (10.0, (0.018 + 4.509) / 20.0), 1e-12);
}

TEST (DerezStage, VoicingGainsAreSetAtLoad)
{
    EXPECT_NEAR (DerezStage::voiceAGain, 1.0420775, 1e-7);
    EXPECT_NEAR (DerezStage::voiceBGain, 0.3652162, 1e-7);
}

TEST (DerezStage, NonFiniteInputDoesNotStick)
{
    DerezStage stage;
    stage.prepare (48000.0);
    auto input = sine (500.0, 0.5, 48000.0, 9600);
    // A NaN at sample 100 and an infinity at sample 200 are both fed through the stage.
    input[100] = std::numeric_limits<double>::quiet_NaN();
    input[200] = std::numeric_limits<double>::infinity();
    const auto out = derezzed (stage, input, 0.7f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << i;

    // The voicing keeps working: the output matches a clean run once the disturbance has faded.
    DerezStage clean;
    clean.prepare (48000.0);
    auto tidy = input;
    tidy[100] = tidy[200] = 0.0;
    const auto reference = derezzed (clean, tidy, 0.7f);
    // Only the final sample of the 9600 is compared, after the disturbance has had time to die
    // out.
    EXPECT_NEAR (out.back(), reference.back(), 1e-9);
}
} // namespace
