#pragma once

#include "CoreParameters.h"

#include <atomic>
#include <cstdint>

namespace twdsp
{
class ImpulseRenderer;

/** What a reverse render needs: the length, the core's decay and controls, and the phases. */
struct RenderParameters
{
    float renderSeconds = 4.0f;
    float coreDecay = 4.0f;
    float size = 2.0f;
    float damping = 0.4f;
    float diffusion = 1.0f;
    float modDepth = 0.5f;
    float modRate = 1.0f;
    ShortDecaySettings shortDecay {};
    float phaseAngles[4] {};
};

/** Stand-in for the reverse reverb: never loads a response, so the core's output stays. The
    fields the processor and the reverse-job thread share are atomics. */
class ReverseStage
{
public:
    static constexpr int stateLoaded = 2;
    static constexpr int statePlaying = 3;
    static constexpr int stateDropRequested = 4;

    void prepare (double rate, int maxBlock) { sampleRate = rate; maxBlockSize = maxBlock; }

    void setPhaseAngles (const float (&angles)[4])
    {
        for (int k = 0; k < 4; ++k)
            phaseAngles[k] = angles[k];
    }

    void setRenderParameters (bool isActive, const RenderParameters&) { active.store (isActive); }

    void process (const double*, const double*, double*, double*, int) {}

    /** Reverse-job thread (or the audio thread when rendering offline), under the job mutex. */
    bool workerStep (ImpulseRenderer&, bool /*offline*/) { return false; }

    /** Asks a playing response to stop; the audio thread fades it out. */
    void requestStop()
    {
        int playing = statePlaying;
        state.compare_exchange_strong (playing, stateDropRequested);
        fade = 0.0f;
    }

    bool isActive() const noexcept { return active.load(); }
    int getState() const noexcept { return state.load(); }
    int getRequestGeneration() const noexcept { return requestGeneration.load(); }
    int getLoadedGeneration() const noexcept { return loadedGeneration.load(); }
    bool hasLoadedResponse() const noexcept { return false; }
    void setPlaybackAllowed (bool allowed) noexcept { playbackAllowed.store (allowed); }

    float phaseAngles[4] {};

private:
    double sampleRate = 48000.0;
    int maxBlockSize = 512;
    std::atomic<int> state { 0 };
    std::atomic<bool> active { false };
    std::atomic<int> requestGeneration { 0 };
    std::atomic<int> loadedGeneration { -1 };
    std::atomic<bool> playbackAllowed { true };
    float fade = 0.0f;
};
} // namespace twdsp
