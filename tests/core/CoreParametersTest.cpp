/*
 * Tests the core's parameter mapping: short-decay shaping of size and diffusion, the decay floor
 * and its correction, the exit angle chosen from decay, size and diffusion, and how ReverbCoreHost
 * writes these into its core. The host test chains the rest: a decay of 1 s shapes size 4 to 1.4
 * and diffusion 0.8 to 0.48, and the core's exit angle must then equal exitAngleFor computed on
 * those shaped values.
 */
#include "dsp/core/CoreCalibration.h"
#include "dsp/core/ReverbCoreHost.h"
#include "dsp/core/ShortDecayShaping.h"

#include <gtest/gtest.h>

using namespace twdsp;

TEST (ShortDecayShaping, ShrinksSizeAndDiffusionOnlyForShortDecays)
{
    // Default settings shape decays below 3 s; off must hand every input back unchanged.
    const ShortDecaySettings on;
    ShortDecaySettings off;
    off.enabled = false;
    struct Case
    {
        float decay, size, expectedSize, diffusion, expectedDiffusion;
    };
    // Sizes shrink to a floor of 1.4 for size 4, and size 1 clamps to 0.5; diffusion is scaled by
    // a factor from 0.6 to 1, so 0.8 falls to 0.8 * 0.6 = 0.48 at 1 s.
    const Case cases[] {
        { 3.0f, 4.0f, 4.0f, 0.8f, 0.8f }, // at the threshold: unchanged
        { 10.0f, 4.0f, 4.0f, 0.8f, 0.8f },
        { 2.25f, 4.0f, 1.4f, 0.8f, 0.8f * (0.6f + 0.4f * 0.68359375f) },
        { 1.0f, 4.0f, 1.4f, 0.8f, 0.48f }, // both at their floors
        { 0.5f, 1.0f, 0.5f, 1.0f, 0.6f },  // size clamps to 0.5
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (shapeSizeForShortDecay (on, c.decay, c.size), c.expectedSize, 1e-5f) << c.decay;
        EXPECT_NEAR (shapeDiffusionForShortDecay (on, c.decay, c.diffusion), c.expectedDiffusion, 1e-5f) << c.decay;
        EXPECT_FLOAT_EQ (shapeSizeForShortDecay (off, c.decay, c.size), c.size);
        EXPECT_FLOAT_EQ (shapeDiffusionForShortDecay (off, c.decay, c.diffusion), c.diffusion);
    }
}
TEST (CoreCalibration, CorrectsDecaysBelowTwiceTheFloor)
{
    // For size 0.5 and diffusion 0 the floor is 0.305 s; a request of 0.1 s is raised to it, while
    // 0.61 s, twice the floor, passes unchanged.
    EXPECT_NEAR (coreDecayFloor (0.5f, 0.0f), 0.305f, 1e-5f);
    EXPECT_NEAR (calibratedCoreDecay (0.1f, 0.5f, 0.0f), 0.305f, 1e-5f);
    EXPECT_FLOAT_EQ (calibratedCoreDecay (0.61f, 0.5f, 0.0f), 0.61f);
    EXPECT_FLOAT_EQ (calibratedCoreDecay (5.0f, 0.5f, 0.0f), 5.0f);
    // Monotonic and continuous between the floor and twice the floor.
    float last = 0.0f;
    // The decay steps by 0.01 from 0.1, so it crosses both the floor and twice the floor.
    for (float d = 0.1f; d < 0.7f; d += 0.01f)
    {
        const float c = calibratedCoreDecay (d, 0.5f, 0.0f);
        EXPECT_GE (c, last);
        last = c;
    }
    // Where the floor is 0.1 s the request passes.
    EXPECT_FLOAT_EQ (calibratedCoreDecay (0.15f, 5.0f, 1.0f), 0.15f);
}

TEST (CoreCalibration, ExitAngleFollowsDiffusionExceptForShortDecays)
{
    EXPECT_FLOAT_EQ (exitAngleFor (20.0f, 5.0f, 1.0f), 1.0f);
    for (float decay : { 0.1f, 0.3f, 5.0f })
        EXPECT_FLOAT_EQ (exitAngleFor (decay, 0.5f, 0.0f), 0.0f); // diffusion alone rings 0.061 s
    EXPECT_FLOAT_EQ (diffusionForHalfSecond (5.0f, 1.0f), 0.0f); // size 5 rings 0.685 s without diffusion
    const float low = diffusionForHalfSecond (2.0f, 1.0f);
    // diffusionForHalfSecond returns the diffusion at which diffusionDecayTime comes to 0.5 s for
    // that size.
    EXPECT_NEAR (diffusionDecayTime (2.0f, low), 0.5f, 1e-3f);
    // A short decay takes that half-second diffusion, while a 0.6 s decay sits strictly between it
    // and 1.
    EXPECT_NEAR (exitAngleFor (0.1f, 2.0f, 1.0f), low, 1e-5f);
    const float mid = exitAngleFor (0.6f, 2.0f, 1.0f);
    EXPECT_GT (mid, low);
    EXPECT_LT (mid, 1.0f);
}

TEST (ReverbCoreHost, SetParametersWritesTheCoreFields)
{
    // Without prepare there is no core, so the call must simply return.
    ReverbCoreHost empty;
    empty.setParameters (2.0f, 2.0f, 0.4f, 1.0f, 0.5f, 1.0f, nullptr, nullptr); // no core: nothing happens

    ReverbCoreHost host;
    host.prepare (48000.0, 64);
    const ShortDecaySettings shaping;
    // Passing the shaping settings makes a decay of 1 s shrink size 4 to 1.4 and diffusion 0.8 to
    // 0.48, the values the next lines expect.
    host.setParameters (1.0f, 4.0f, 0.4f, 0.8f, 0.3f, 2.0f, &shaping, nullptr);
    const auto* core = host.getCore();
    EXPECT_FLOAT_EQ (core->size, 1.4f);
    EXPECT_FLOAT_EQ (core->exitAngle, exitAngleFor (1.0f, 1.4f, 0.48f));
    EXPECT_FLOAT_EQ (core->decaySeconds, 1.0f);
    EXPECT_FLOAT_EQ (core->injectionSmoothing, 0.4f);
    EXPECT_FLOAT_EQ (core->networkAngle, 0.0f);
    // With no tuning passed, these are the values the host writes for the remaining fields.
    EXPECT_FLOAT_EQ (core->modulationDepthSamples, 80.0f);
    EXPECT_FLOAT_EQ (core->highGain, 0.535f);
    EXPECT_FLOAT_EQ (core->lowCrossoverHz, 502.0f);

    host.setParameters (0.05f, 2.0f, 0.4f, 0.5f, 0.3f, 2.0f, nullptr, nullptr);
    // A decay of 0.05 s reaches the core as 0.1 s.
    EXPECT_FLOAT_EQ (core->decaySeconds, 0.1f);

    CoreTuning tuning;
    tuning.highGain = 0.7f;
    tuning.networkAngle = 0.3f;
    // The tuning's highGain and networkAngle replace the values written without a tuning.
    host.setParameters (3.0f, 2.0f, 0.4f, 0.5f, 0.3f, 2.0f, nullptr, &tuning);
    EXPECT_FLOAT_EQ (core->highGain, 0.7f);
    EXPECT_FLOAT_EQ (core->networkAngle, 0.3f);
}
