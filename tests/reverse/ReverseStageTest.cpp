/*
 * Exercises ReverseStage as a state machine driven from outside: setRenderParameters posts a
 * request and may advance the request generation, workerStep renders or drops on the calling
 * thread and reports whether it changed anything, and process runs audio blocks that leave,
 * crossfade or replace the wet signal passed in. StageFixture holds a stage at 48 kHz with
 * 512-sample blocks and an ImpulseRenderer, and keeps the request so each test can edit it and
 * post it again. The last two tests check how ImpulseRenderer and PairEngine turn seconds and
 * expanse into a response length.
 */
#include "dsp/core/DecayCalibration.h"
#include "dsp/engine/PairEngine.h"
#include "dsp/reverse/ImpulseRenderer.h"
#include "dsp/reverse/ReverseStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using twdsp::ImpulseRenderer;
using twdsp::RenderParameters;
using twdsp::ReverseStage;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    struct Pair
    {
        std::vector<double> left, right;
        explicit Pair (int n, double value = 0.0) : left ((size_t) n, value), right ((size_t) n, value) {}
    };

    struct StageFixture
    {
        ReverseStage stage;
        ImpulseRenderer renderer;
        RenderParameters request;

        StageFixture()
        {
            stage.prepare (rate, block);
            renderer.prepare (rate);
            // A one-second response with a core decay of 1; tests that change the request edit
            // these fields and post them again with setRequest.
            request.renderSeconds = 1.0f;
            request.coreDecay = 1.0f;
        }

        // Passing false switches the stage off, which starts a fade-out when it is playing.
        void setRequest (bool active = true) { stage.setRenderParameters (active, request); }

        /** One chunk with the given reverb input; the wet pair starts at `wetValue`. */
        Pair process (const Pair& in, double wetValue = 0.0)
        {
            const int n = (int) in.left.size();
            // The wet pair arrives filled with wetValue as the core's output, so a test can tell
            // whether the stage left it alone, crossfaded from it or replaced it.
            Pair wet (n, wetValue);
            stage.process (in.left.data(), in.right.data(), wet.left.data(), wet.right.data(), n);
            return wet;
        }

        void processSilence (int samples, double wetValue = 0.0)
        {
            for (int done = 0; done < samples; done += block)
                process (Pair (std::min (block, samples - done)), wetValue);
        }
    };
} // namespace

TEST (ReverseStage, NothingPlaysUntilLoadedAndAllowedThenItFadesInOver40ms)
{
    StageFixture f;
    f.setRequest();

    // With nothing loaded the stage returns the wet input untouched, so 0.25 comes back exactly.
    EXPECT_EQ (f.process (Pair (block), 0.25).left[0], 0.25) << "nothing loaded";

    // The first render goes through at once, without the quiet wait that later realtime changes
    // need, and returns true because the stage changed.
    EXPECT_TRUE (f.stage.workerStep (f.renderer, false));
    EXPECT_EQ (f.stage.getState(), ReverseStage::stateLoaded);
    EXPECT_EQ (f.stage.getLoadedGeneration(), f.stage.getRequestGeneration());
    EXPECT_EQ (f.stage.getRenderCount(), 1);

    f.stage.setPlaybackAllowed (false);
    EXPECT_EQ (f.process (Pair (block), 0.25).left[block - 1], 0.25) << "another pair is not ready";
    EXPECT_EQ (f.stage.getState(), ReverseStage::stateLoaded);

    f.stage.setPlaybackAllowed (true);
    const auto first = f.process (Pair (block), 1.0);
    EXPECT_EQ (f.stage.getState(), ReverseStage::statePlaying);
    // The first sample after playback starts lies just under the wet value: the crossfade from the
    // core's 1.0 toward the convolution's 0 has only begun.
    EXPECT_LT (first.left[0], 1.0);
    EXPECT_GT (first.left[0], 0.999);

    // The crossfade over the core's output (silent input: the convolution gives 0) ends after
    // 40 ms, 1920 samples.
    double last = first.left[block - 1];
    // Three more blocks make 2048 samples, past the 1920-sample fade, so the last sample holds
    // only the convolution of silence.
    for (int done = block; done < 2048; done += block)
        last = f.process (Pair (block), 1.0).left[block - 1];
    EXPECT_NEAR (last, 0.0, 1e-12);
}

TEST (ReverseStage, OnlyChangesBeyondTheTolerancesAskForANewRender)
{
    struct Case
    {
        const char* what;
        void (*change) (RenderParameters&);
        bool newRender;
    };

    // Length and core decay compare relatively, so 1.0035 s against 1 s is 0.35 % and inside 0.4
    // %; size and mod rate compare within 0.005, damping, diffusion and mod depth within 0.002,
    // and the short-decay floor within 0.001. Toggling short decay asks for a render, while
    // changing a phase angle does not.
    const Case cases[] = {
        { "length within 0.4 %", [] (RenderParameters& p) { p.renderSeconds *= 1.0035f; }, false },
        { "length beyond 0.4 %", [] (RenderParameters& p) { p.renderSeconds *= 1.0045f; }, true },
        { "core decay beyond 0.4 %", [] (RenderParameters& p) { p.coreDecay *= 1.0045f; }, true },
        { "size within 0.005", [] (RenderParameters& p) { p.size += 0.004f; }, false },
        { "size beyond 0.005", [] (RenderParameters& p) { p.size += 0.006f; }, true },
        { "damping beyond 0.002", [] (RenderParameters& p) { p.damping += 0.003f; }, true },
        { "diffusion within 0.002", [] (RenderParameters& p) { p.diffusion -= 0.0015f; }, false },
        { "mod depth beyond 0.002", [] (RenderParameters& p) { p.modDepth += 0.003f; }, true },
        { "mod rate within 0.005", [] (RenderParameters& p) { p.modRate += 0.004f; }, false },
        { "short-decay switch", [] (RenderParameters& p) { p.shortDecay.enabled = ! p.shortDecay.enabled; }, true },
        { "short-decay floor beyond 0.001", [] (RenderParameters& p) { p.shortDecay.sizeFloor -= 0.002f; }, true },
        { "phases", [] (RenderParameters& p) { p.phaseAngles[2] = 1.0f; }, false },
    };

    for (const auto& c : cases)
    {
        // A fresh fixture per case, so the baseline generation comes from the plain request and
        // not from the previous case's change.
        StageFixture f;
        f.setRequest();
        const int before = f.stage.getRequestGeneration();
        c.change (f.request);
        f.setRequest();
        EXPECT_EQ (f.stage.getRequestGeneration() != before, c.newRender) << c.what;
    }
}

TEST (ReverseStage, SwitchedOffItFadesOutThenTheWorkerClearsItAndItRestartsAtOnce)
{
    StageFixture f;
    f.setRequest();
    f.stage.workerStep (f.renderer, false);
    f.processSilence (4096);
    ASSERT_EQ (f.stage.getState(), ReverseStage::statePlaying);

    f.setRequest (false);
    // 1400 samples stay inside the 1920-sample fade-out; the next 528 bring the total to 1928,
    // past it, and the stage then asks the worker to drop the response.
    f.processSilence (1920 - block - 8);
    EXPECT_EQ (f.stage.getState(), ReverseStage::statePlaying) << "still fading out";
    f.processSilence (block + 16);
    EXPECT_EQ (f.stage.getState(), ReverseStage::stateDropRequested);

    // Dropping counts as a change for workerStep, but the stage returns to loaded rather than
    // empty, and it awaits a rebuild.
    EXPECT_TRUE (f.stage.workerStep (f.renderer, false));
    EXPECT_EQ (f.stage.getState(), ReverseStage::stateLoaded);
    EXPECT_TRUE (f.stage.awaitsRebuild()) << "left, the response keeps only what it cannot rebuild";

    // With the same parameters no render is requested: playback resumes in the next block, the
    // render count stays 1, and the following worker step does the rebuild.
    f.setRequest (true);
    f.processSilence (block);
    EXPECT_EQ (f.stage.getState(), ReverseStage::statePlaying) << "nothing changed, no new render";
    EXPECT_EQ (f.stage.getRenderCount(), 1);
    EXPECT_TRUE (f.stage.workerStep (f.renderer, false));
    EXPECT_FALSE (f.stage.awaitsRebuild());

    f.stage.requestStop();
    EXPECT_EQ (f.stage.getState(), ReverseStage::stateDropRequested) << "an engine reset stops it at once";
}

TEST (ReverseStage, AResponseRenderedWhilePlayingIsHandedOverWithoutWaiting)
{
    StageFixture f;
    f.setRequest();
    // The second argument true marks an offline step, which renders without waiting for quiet.
    f.stage.workerStep (f.renderer, true);
    f.processSilence (block);
    ASSERT_EQ (f.stage.getState(), ReverseStage::statePlaying);

    f.request.renderSeconds = 0.5f;
    f.setRequest();
    EXPECT_TRUE (f.stage.workerStep (f.renderer, true)) << "offline: rendered at once";
    EXPECT_EQ (f.stage.getLoadedGeneration(), f.stage.getRequestGeneration());
    EXPECT_EQ (f.stage.getState(), ReverseStage::statePlaying);
    // A response rendered while playing goes to the convolver as a swap, so the stage stays
    // playing; swapDelay plus crossfadeLength samples later, one swap has completed.
    EXPECT_TRUE (f.stage.getConvolver()->isSwapInProgress());

    f.processSilence (twdsp::PartitionedConvolver::swapDelay + twdsp::PartitionedConvolver::crossfadeLength);
    EXPECT_EQ (f.stage.getConvolver()->getCompletedSwaps(), 1u);
}

TEST (ReverseStage, RealtimeChangesWaitFor150msOfQuiet)
{
    StageFixture f;
    f.setRequest();
    f.stage.workerStep (f.renderer, false);

    f.request.renderSeconds = 0.7f;
    f.setRequest();
    // In real time a freshly changed request is not rendered until quietMs have passed without a
    // change, so this step returns false.
    EXPECT_FALSE (f.stage.workerStep (f.renderer, false));
    EXPECT_EQ (f.stage.getRenderCount(), 1);

    juce::Thread::sleep (ReverseStage::quietMs + 20);
    EXPECT_TRUE (f.stage.workerStep (f.renderer, false));
    EXPECT_EQ (f.stage.getRenderCount(), 2);
    EXPECT_EQ (f.stage.getLoadedGeneration(), f.stage.getRequestGeneration());
}

TEST (ReverseStage, ARenderStopsWhenItsThreadIsToldToExit)
{
    struct Worker : juce::Thread
    {
        StageFixture f;
        bool changed = true;
        Worker() : juce::Thread ("test worker") {}
        void run() override
        {
            f.setRequest();
            // Exit is signalled before workerStep runs, so the render gives up: workerStep returns
            // false, and the stage stays empty with no loaded response.
            signalThreadShouldExit();
            changed = f.stage.workerStep (f.renderer, false);
        }
    } worker;

    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (10000));
    EXPECT_FALSE (worker.changed);
    EXPECT_EQ (worker.f.stage.getState(), ReverseStage::stateEmpty);
    EXPECT_FALSE (worker.f.stage.hasLoadedResponse());
}

TEST (ImpulseRenderer, LengthIsTheClampedRequestTimesTheRate)
{
    struct Case
    {
        double sampleRate;
        float seconds;
        int samples;
    };

    // 0.05 s at 48 kHz gives 4800, the 0.1 s floor, and 25 s gives 960000, the 20 s ceiling; in
    // range the length is seconds times rate, as 2.5 × 48000 = 120000.
    for (const auto c : { Case { 48000, 0.05f, 4800 }, Case { 48000, 2.5f, 120000 }, Case { 48000, 25.0f, 960000 },
                          Case { 44100, 1.0f, 44100 } })
    {
        ImpulseRenderer renderer;
        renderer.prepare (c.sampleRate);
        RenderParameters p;
        p.renderSeconds = c.seconds;
        EXPECT_EQ (renderer.lengthFor (p, ReverseStage::maxRenderSeconds), c.samples) << c.seconds << " s at " << c.sampleRate;
    }

    ImpulseRenderer renderer;
    renderer.prepare (rate);
    RenderParameters p;
    p.renderSeconds = 0.3f;
    juce::AudioBuffer<float> out;
    // 0.3 s × 48000 = 14400 samples in each of two channels.
    ASSERT_TRUE (renderer.render (p, ReverseStage::maxRenderSeconds, out));
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 14400);
}

TEST (PairEngine, ReverseRequestLengthIsTheClampedCorrectedRt60)
{
    struct Case
    {
        float expanse, dimension, diffusion, modDepth;
    };

    for (const auto c : { Case { 0.05f, 1.0f, 1.0f, 1.0f }, Case { 3.2f, 2.0f, 0.5f, 0.3f }, Case { 12.0f, 5.0f, 1.0f, 0.0f },
                          Case { 60.0f, 5.0f, 1.0f, 1.0f } })
    {
        twdsp::PairEngine engine;
        engine.reverseOn = true;
        engine.reverseExpanse = c.expanse;
        engine.dimension = c.dimension;
        engine.diffusion = c.diffusion;
        engine.modDepth = c.modDepth;
        engine.updateReverseRequest();

        // Expanse is clamped to 0.1–40 before correctedRt60 and the result to 0.1–20 s, so 0.05
        // acts as 0.1 and 60 acts as 40.
        const auto expected = std::clamp (twdsp::correctedRt60 (std::clamp (c.expanse, 0.1f, 40.0f), c.dimension, c.diffusion, c.modDepth), 0.1, 20.0);
        EXPECT_FLOAT_EQ (engine.getReverseStage().renderSnapshot().renderSeconds, (float) expected) << "expanse " << c.expanse;
        EXPECT_TRUE (engine.getReverseStage().isActive());
    }
}
