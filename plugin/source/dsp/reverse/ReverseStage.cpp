/*
 * Turns the mean of the two reverb inputs into a stereo wet signal by convolving it with a
 * rendered impulse response, blended over the incoming wet with a smoothed fade. A state value
 * (empty, loading, loaded, playing, drop requested) decides whether the audio thread or the worker
 * may touch the convolver, and compare-exchange moves it between them. setRenderParameters stores
 * parameters in atomics and bumps a generation. workerStep compares that generation with the
 * loaded one, debounces, renders and then installs the new response when the stage is idle or
 * publishes it for a crossfade when it is playing.
 */
#include "dsp/reverse/ReverseStage.h"

#include "dsp/common/SilentBlock.h"
#include "dsp/reverse/ImpulseRenderer.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace twdsp
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    bool near (float a, float b, float tolerance) noexcept { return std::abs (a - b) <= tolerance; }

    std::uint32_t millisecondsNow() noexcept { return juce::Time::getMillisecondCounter(); }

    // Unsigned difference, right across the counter's wrap.
    int elapsedMs (std::uint32_t now, std::uint32_t then) noexcept { return (int) (now - then); }
} // namespace

ReverseStage::ReverseStage() = default;
ReverseStage::~ReverseStage() = default;

// The pointer the audio thread reads is cleared before the convolver it points to is destroyed,
// and an empty state makes the next workerStep do a first load.
void ReverseStage::prepare (double rate, int maxBlock)
{
    sampleRate = rate;
    maxBlockSize = std::max (1, maxBlock);

    loadedConvolver.store (nullptr, std::memory_order_release);
    convolver.reset();

    monoIn.assign ((size_t) maxBlockSize, 0.0f);
    outLeft.assign ((size_t) maxBlockSize, 0.0f);
    outRight.assign ((size_t) maxBlockSize, 0.0f);

    state.store (stateEmpty, std::memory_order_release);
    fade = 0.0f;
    // The fade takes 40 ms to go from 0 to 1; at 48000 Hz that is 1920 samples, a step of about
    // 0.00052, and the max keeps the step at most 1 for very low rates.
    fadeStep = 1.0f / (float) std::max (1.0, 0.04 * rate);
    loadedGeneration.store (-1, std::memory_order_release);
    lastSeenGeneration = -1;
    firstChangeMs = 0;
    playbackAllowed.store (true, std::memory_order_release);
}

void ReverseStage::setPhaseAngles (const float (&angles)[4]) noexcept
{
    for (size_t k = 0; k < 4; ++k)
        phaseAngles[k].store (angles[k], relaxed);
}

// The seconds values get a tolerance of 0.4 % of the larger of the first value and 1, so 5 s
// allows 0.02 s while anything under 1 s allows 0.004 s. Phase angles are not compared, and
// setPhaseAngles bumps no generation, so a new angle waits for a render that something else
// triggers.
bool ReverseStage::sameRequest (const RenderParameters& a, const RenderParameters& b) noexcept
{
    return near (a.renderSeconds, b.renderSeconds, 0.004f * std::max (a.renderSeconds, 1.0f))
        && near (a.coreDecay, b.coreDecay, 0.004f * std::max (a.coreDecay, 1.0f))
        && near (a.size, b.size, 0.005f)
        && near (a.damping, b.damping, 0.002f)
        && near (a.diffusion, b.diffusion, 0.002f)
        && near (a.modDepth, b.modDepth, 0.002f)
        && near (a.modRate, b.modRate, 0.005f)
        && a.shortDecay.enabled == b.shortDecay.enabled
        && near (a.shortDecay.thresholdSeconds, b.shortDecay.thresholdSeconds, 0.001f)
        && near (a.shortDecay.diffusionFloor, b.shortDecay.diffusionFloor, 0.001f)
        && near (a.shortDecay.sizeFloor, b.shortDecay.sizeFloor, 0.001f);
}

void ReverseStage::setRenderParameters (bool isActive, const RenderParameters& p) noexcept
{
    active.store (isActive, std::memory_order_release);

    // lastRequest only moves when a request differs, so slow drift is measured against the last
    // accepted request and triggers once it passes the tolerance.
    if (sameRequest (p, lastRequest))
        return;

    lastRequest = p;
    pending.renderSeconds.store (p.renderSeconds, relaxed);
    pending.coreDecay.store (p.coreDecay, relaxed);
    pending.size.store (p.size, relaxed);
    pending.damping.store (p.damping, relaxed);
    pending.diffusion.store (p.diffusion, relaxed);
    pending.modDepth.store (p.modDepth, relaxed);
    pending.modRate.store (p.modRate, relaxed);
    pending.shortDecayEnabled.store (p.shortDecay.enabled, relaxed);
    pending.shortDecayThreshold.store (p.shortDecay.thresholdSeconds, relaxed);
    pending.shortDecayDiffusionFloor.store (p.shortDecay.diffusionFloor, relaxed);
    pending.shortDecaySizeFloor.store (p.shortDecay.sizeFloor, relaxed);
    // Bumped with release after the values so a reader that acquires the new generation sees them;
    // a snapshot taken mid-update may mix two requests, but the generation recorded for it is then
    // already behind, so another render follows.
    requestGeneration.fetch_add (1, std::memory_order_release);
}

RenderParameters ReverseStage::renderSnapshot() const noexcept
{
    RenderParameters p;
    // The convolver from firstLoad is prepared for maxRenderSeconds of response plus two samples.
    p.renderSeconds = std::clamp (pending.renderSeconds.load (relaxed), 0.1f, maxRenderSeconds);
    p.coreDecay = std::clamp (pending.coreDecay.load (relaxed), 0.1f, 40.0f);
    p.size = pending.size.load (relaxed);
    p.damping = pending.damping.load (relaxed);
    p.diffusion = pending.diffusion.load (relaxed);
    p.modDepth = pending.modDepth.load (relaxed);
    p.modRate = pending.modRate.load (relaxed);
    p.shortDecay = { pending.shortDecayEnabled.load (relaxed), pending.shortDecayThreshold.load (relaxed),
                     pending.shortDecayDiffusionFloor.load (relaxed), pending.shortDecaySizeFloor.load (relaxed) };
    for (size_t k = 0; k < 4; ++k)
        p.phaseAngles[k] = phaseAngles[k].load (relaxed);
    return p;
}

//==================================================================================================
void ReverseStage::process (const double* reverbInLeft, const double* reverbInRight,
                            double* wetLeft, double* wetRight, int n, bool coreQuietBefore) noexcept
{
    rested = false;
    int current = state.load (std::memory_order_acquire);

    // Playback starts only when active, allowed and the loaded response matches the latest
    // request; the compare-exchange loses cleanly if the worker has just claimed the convolver.
    if (current == stateLoaded)
    {
        if (! active.load (std::memory_order_acquire)
            || requestGeneration.load (std::memory_order_acquire) != loadedGeneration.load (std::memory_order_acquire)
            || ! playbackAllowed.load (std::memory_order_acquire))
            return;

        if (! state.compare_exchange_strong (current, statePlaying, std::memory_order_acq_rel))
            return;

        // Starts fully wet only when allowed and the core was quiet before; otherwise fades in
        // from zero.
        fade = immediateStartAllowed && coreQuietBefore ? 1.0f : 0.0f;
    }
    else if (current != statePlaying)
    {
        return;
    }

    auto* conv = loadedConvolver.load (std::memory_order_acquire);
    // Too large a block would overrun the scratch buffers, so the wet buffers are left as they
    // came.
    if (n <= 0 || n > maxBlockSize || conv == nullptr)
        return;

    float inputPeak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        monoIn[(size_t) i] = (float) ((reverbInLeft[i] + reverbInRight[i]) * 0.5);
        inputPeak = std::max (inputPeak, std::abs (monoIn[(size_t) i]));
    }

    // Input under the floor is the end of a tail: taken as silence, it lets the convolution rest.
    if (restAllowed && ! restOnlyBelowFloats && inputPeak < (float) restFloor)
        std::fill (monoIn.begin(), monoIn.begin() + n, 0.0f);

    conv->process (monoIn.data(), outLeft.data(), outRight.data(), n);

    const bool wanted = active.load (std::memory_order_acquire);
    const float target = wanted ? 1.0f : 0.0f;

    // Fully faded in, a resting convolution's zeros replace a silent wet with the same zeros.
    rested = conv->didRest() && wanted && fade == target && isSilentBlock (wetLeft, n) && isSilentBlock (wetRight, n);
    if (rested)
        return;

    // The fade moves per sample and is shaped by smoothstep 3f² - 2f³ (f = 0.25 gives 0.15625, 0.5
    // gives 0.5); w = 0 keeps the incoming wet and w = 1 gives pure convolution.
    for (int i = 0; i < n; ++i)
    {
        fade = wanted ? std::min (target, fade + fadeStep) : std::max (target, fade - fadeStep);
        const double w = fade * fade * (3.0f - 2.0f * fade);
        wetLeft[i] += ((double) outLeft[(size_t) i] - wetLeft[i]) * w;
        wetRight[i] += ((double) outRight[(size_t) i] - wetRight[i]) * w;
    }

    // Fully faded out, the convolver goes back to the worker, which resets it on its next step.
    if (! wanted && fade <= 0.0f)
        state.store (stateDropRequested, std::memory_order_release);
}

// Only a playing stage moves to drop requested, but the fade resets to zero either way, so the
// next start fades in unless it may start at once.
void ReverseStage::requestStop() noexcept
{
    int playing = statePlaying;
    state.compare_exchange_strong (playing, stateDropRequested, std::memory_order_acq_rel);
    fade = 0.0f;
}

//==================================================================================================
bool ReverseStage::renderInto (ImpulseRenderer& renderer, juce::AudioBuffer<float>& response)
{
    if (! renderer.render (renderSnapshot(), maxRenderSeconds, response))
        return false;

    renderCount.fetch_add (1, std::memory_order_acq_rel);
    return true;
}

bool ReverseStage::firstLoad (ImpulseRenderer& renderer, int generation)
{
    auto fresh = std::make_unique<PartitionedConvolver>();
    // At 48 kHz each second of maxRenderSeconds adds 48000 samples to the capacity.
    fresh->prepare ((int) std::ceil (sampleRate * maxRenderSeconds) + 2);

    juce::AudioBuffer<float> response;
    if (! renderInto (renderer, response))
        return false;

    // install is allowed because the new convolver is not yet visible to process; the pointer is
    // released only after it is built, and the state last.
    fresh->install (fresh->buildSet (response));
    convolver = std::move (fresh);
    loadedConvolver.store (convolver.get(), std::memory_order_release);
    loadedGeneration.store (generation, std::memory_order_release);
    state.store (stateLoaded, std::memory_order_release);
    return true;
}

// Waits for 150 ms without changes, but no longer than 1000 ms after the first change of a
// burst, so a knob being turned is heard about once a second. True when it is time to render.
bool ReverseStage::debounce (int generation)
{
    const auto now = millisecondsNow();

    // A change opens a burst when the previous one was rendered or its start was cleared after a
    // render. Turning a knob every 100 ms from t = 0 never gives 150 quiet ms, so the burst limit
    // renders at t = 1000.
    if (generation != lastSeenGeneration)
    {
        if (loadedGeneration.load (relaxed) == lastSeenGeneration || firstChangeMs == 0)
            firstChangeMs = now;
        lastSeenGeneration = generation;
        lastChangeMs = now;
    }

    return elapsedMs (now, lastChangeMs) >= quietMs || elapsedMs (now, firstChangeMs) >= burstMs;
}

bool ReverseStage::workerStep (ImpulseRenderer& renderer, bool offline)
{
    bool changed = false;

    // The worker is the publishing thread, so it frees any set the audio thread has retired.
    if (convolver != nullptr)
        convolver->collectRetired();

    int dropRequested = stateDropRequested;
    // Moving drop requested to loading takes the convolver from process, which acts only on loaded
    // or playing, so reset and dropRebuildableSpectra run while it is stopped.
    if (state.compare_exchange_strong (dropRequested, stateLoading, std::memory_order_acq_rel))
    {
        if (convolver != nullptr)
        {
            convolver->reset();
            convolver->dropRebuildableSpectra();
        }
        state.store (stateLoaded, std::memory_order_release);
        changed = true;
    }

    // Back in use: the spectra dropped while away are built again ahead of the input that needs them.
    if (convolver != nullptr && active.load (std::memory_order_acquire))
        changed = convolver->rebuildDroppedSpectra() || changed;

    // A playing stage keeps rendering while it fades out even when inactive.
    if (! active.load (std::memory_order_acquire) && state.load (std::memory_order_acquire) != statePlaying)
        return changed;

    const int generation = requestGeneration.load (std::memory_order_acquire);

    // The first response skips the debounce so there is something to play as soon as possible.
    if (loadedConvolver.load (relaxed) == nullptr)
        return firstLoad (renderer, generation) || changed;

    if (generation == loadedGeneration.load (relaxed))
        return changed;

    // Offline rendering takes each new request at once.
    if (! offline && ! debounce (generation))
        return changed;

    juce::AudioBuffer<float> response;
    if (! renderInto (renderer, response))
        return changed;

    // Clearing the burst start makes the next change open a new burst.
    firstChangeMs = 0;
    auto set = convolver->buildSet (response);

    // Not playing: the worker owns the convolver and swaps at once. Playing: the audio thread
    // picks the response up at its next block and crossfades to it.
    int loaded = stateLoaded;
    // Claiming loaded lets install run with process stopped; otherwise the set is published, and
    // if a drop is pending the next reset makes it current at once.
    if (state.compare_exchange_strong (loaded, stateLoading, std::memory_order_acq_rel))
    {
        convolver->install (std::move (set));
        loadedGeneration.store (generation, std::memory_order_release);
        state.store (stateLoaded, std::memory_order_release);
    }
    else
    {
        convolver->publish (std::move (set));
        // Recording the generation now, before any crossfade, stops the next step from rendering
        // the same request again.
        loadedGeneration.store (generation, std::memory_order_release);
    }

    return true;
}

} // namespace twdsp
