// An impulse through the Reverse type: the core's response played backwards, a swell that lasts
// exactly the clamped corrected RT60 of the expanse setting and peaks at its end.
#include "dsp/core/DecayCalibration.h"
#include "dsp/engine/PairEngine.h"
#include "dsp/reverse/ImpulseRenderer.h"
#include "dsp/reverse/ReverseStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using twdsp::ImpulseRenderer;
using twdsp::RenderParameters;
using twdsp::ReverseStage;

namespace
{
    // The request the engine makes for an expanse setting at the engine's other defaults.
    RenderParameters requestFor (float expanse)
    {
        // An engine with reverse on and only the expanse set; updateReverseRequest fills the
        // stage's request, which is read back through renderSnapshot.
        twdsp::PairEngine engine;
        engine.reverseOn = true;
        engine.reverseExpanse = expanse;
        engine.updateReverseRequest();
        return engine.getReverseStage().renderSnapshot();
    }

    // The output of a playing stage for a unit impulse, from the impulse on.
    juce::AudioBuffer<float> impulseThroughStage (double rate, const RenderParameters& request, int samples)
    {
        // Blocks of 480 samples; settle is four of them, 1920 samples, before the impulse.
        constexpr int block = 480;
        ReverseStage stage;
        ImpulseRenderer renderer;
        stage.prepare (rate, block);
        renderer.prepare (rate);
        stage.setRenderParameters (true, request);
        // An offline step, so the response is rendered and loaded before the first block.
        EXPECT_TRUE (stage.workerStep (renderer, true));

        std::vector<double> inLeft (block), inRight (block), wetLeft (block), wetRight (block);
        juce::AudioBuffer<float> out (2, samples);
        const int settle = 4 * block; // past the 40 ms crossfade in
        for (int at = 0; at < settle + samples; at += block)
        {
            // All four buffers are cleared each block, so the wet input is silent and the output
            // carries the convolution alone.
            std::fill (inLeft.begin(), inLeft.end(), 0.0);
            std::fill (inRight.begin(), inRight.end(), 0.0);
            std::fill (wetLeft.begin(), wetLeft.end(), 0.0);
            std::fill (wetRight.begin(), wetRight.end(), 0.0);
            if (at == settle)
                inLeft[0] = inRight[0] = 1.0;

            stage.process (inLeft.data(), inRight.data(), wetLeft.data(), wetRight.data(), block);

            // Only samples from settle on are kept, shifted so that out[0] is the impulse's
            // sample, and capped at samples.
            for (int i = 0; i < block; ++i)
                if (at + i >= settle && at + i - settle < samples)
                {
                    out.setSample (0, at + i - settle, (float) wetLeft[(size_t) i]);
                    out.setSample (1, at + i - settle, (float) wetRight[(size_t) i]);
                }
        }

        EXPECT_EQ (stage.getState(), ReverseStage::statePlaying);
        return out;
    }
} // namespace

TEST (ReverseSwell, LastsTheClampedCorrectedRt60AndPeaksInItsLastTenth)
{
    struct Case
    {
        double rate;
        float expanse;
    };

    for (const auto c : { Case { 48000, 0.1f }, Case { 48000, 3.2f }, Case { 44100, 1.0f }, Case { 96000, 2.0f } })
    {
        const auto request = requestFor (c.expanse);
        // Uses 1.0 for dimension, diffusion and mod depth, so it matches the engine's request only
        // while those are the engine's defaults; the length assertion below checks this.
        const auto rt60 = std::clamp (twdsp::correctedRt60 (c.expanse, 1.0, 1.0, 1.0), 0.1, 20.0);
        // The float cast before rounding matters because the assertion below demands the same
        // integer as lengthFor.
        const int length = (int) std::lround ((float) rt60 * c.rate);

        ImpulseRenderer renderer;
        renderer.prepare (c.rate);
        ASSERT_EQ (renderer.lengthFor (request, ReverseStage::maxRenderSeconds), length);
        juce::AudioBuffer<float> response;
        ASSERT_TRUE (renderer.render (request, ReverseStage::maxRenderSeconds, response));
        ASSERT_EQ (response.getNumSamples(), length);

        // 20000 samples beyond the swell show whether anything sounds after it should have ended.
        const auto out = impulseThroughStage (c.rate, request, length + 20000);
        const float peak = out.getMagnitude (0, length + 20000);
        ASSERT_GT (peak, 1e-3f);

        // Float transforms of a long response leave rounding near -95 dB of the swell's peak;
        // a misplaced partition would be near 0 dB.
        for (int ch = 0; ch < 2; ++ch)
        {
            float differenceInside = 0.0f, afterwards = 0.0f;
            int peakAt = 0;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float v = out.getSample (ch, i);
                // Inside the swell the stage must reproduce the rendered buffer sample for sample
                // with no delay; after it, only rounding may remain.
                if (i < length)
                    differenceInside = std::max (differenceInside, std::abs (v - response.getSample (ch, i)));
                else
                    afterwards = std::max (afterwards, std::abs (v));
                // The strict comparison keeps the earliest of equal peaks.
                if (std::abs (v) > std::abs (out.getSample (ch, peakAt)))
                    peakAt = i;
            }

            const auto where = "expanse " + std::to_string (c.expanse) + " at " + std::to_string ((int) c.rate);
            // 1e-4 of the peak, -80 dB, sits between those two levels.
            EXPECT_LT (differenceInside, 1e-4f * peak) << where;
            EXPECT_LT (afterwards, 1e-4f * peak) << where;
            // The peak must fall in [0.9 × length, length); for 48000 samples, that is samples
            // 43200 to 47999.
            EXPECT_GE (peakAt, (int) (0.9 * length)) << where;
            EXPECT_LT (peakAt, length) << where;
        }
    }
}

TEST (ReverseSwell, DecorrelatedPairsKeepTheLoudnessOfThePlainRender)
{
    RenderParameters request;
    request.renderSeconds = 1.0f;
    request.coreDecay = 1.0f;
    // Four angles, one for each entry written into phaseAngles below.
    const float turned[4] { 0.9f, 2.1f, 4.0f, 5.5f };

    ImpulseRenderer renderer;
    renderer.prepare (48000.0);
    juce::AudioBuffer<float> a, b;
    // 20 s is passed as the longest allowed render, so the 1 s request is not clamped.
    ASSERT_TRUE (renderer.render (request, 20.0f, a));

    std::copy (std::begin (turned), std::end (turned), std::begin (request.phaseAngles));
    ASSERT_TRUE (renderer.render (request, 20.0f, b));

    // Sample 40000 lies inside the 48000-sample response, where the decorrelated render must
    // differ from the plain one.
    EXPECT_GT (std::abs (b.getSample (0, 40000) - a.getSample (0, 40000)), 0.0f) << "the phases change the response";
    // Energies of the reversed, faded buffers match up to the fades, which weigh alike.
    const double ratio = ImpulseRenderer::pinkWeightedEnergy (b.getNumSamples(), b)
                         / ImpulseRenderer::pinkWeightedEnergy (a.getNumSamples(), a);
    // The two renders must agree within 2 % in pink-weighted energy over the whole of each buffer.
    EXPECT_NEAR (ratio, 1.0, 0.02);
}
