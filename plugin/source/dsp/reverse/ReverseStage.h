#pragma once

#include "dsp/core/CoreParameters.h"
#include "dsp/reverse/PartitionedConvolver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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
    ShortDecaySettings shortDecay { false, 3.0f, 1.0f, 1.0f };
    float phaseAngles[4] {};
};

/** The Reverse type: plays the core's impulse response backwards, a swell that replaces the
    core's output.

    Three parties share it. The audio thread hands it the render request every chunk and runs
    process. The reverse-job thread (the audio thread itself when rendering offline) runs
    workerStep under the processor's job mutex: it renders and reverses the response and hands it
    to the convolver. The state word says who may touch the convolver: the audio thread only
    while playing (3), the worker in every other state. A response for a playing stage therefore
    goes through the convolver's lock-free hand-over and crossfades in, while a stage that is not
    playing takes it at once. A response that is left keeps the samples of its largest
    partitions instead of their spectra, which the worker transforms back once it is wanted again,
    through the convolver's own hand-over, so it plays again at once. Nothing ever waits for the
    other side. */
class ReverseStage
{
public:
    static constexpr int stateEmpty = 0;
    static constexpr int stateLoading = 1;
    static constexpr int stateLoaded = 2;
    static constexpr int statePlaying = 3;
    static constexpr int stateDropRequested = 4;

    static constexpr float maxRenderSeconds = 20.0f;
    static constexpr int quietMs = 150;
    static constexpr int burstMs = 1000;

    ReverseStage();
    ~ReverseStage();

    /** Under the job mutex, with the audio thread stopped: drops the response. */
    void prepare (double rate, int maxBlock);

    void setPhaseAngles (const float (&angles)[4]) noexcept;

    /** Audio thread, every chunk: a change beyond small tolerances asks for a new render. */
    void setRenderParameters (bool isActive, const RenderParameters& p) noexcept;

    /** Audio thread: while playing, crossfades the wet pair over to the reverse convolution of
        the mono sum of the reverb input. coreQuietBefore: nothing audible came out of the core
        in front of the stage in the last chunk. */
    void process (const double* reverbInLeft, const double* reverbInRight, double* wetLeft, double* wetRight, int n,
                  bool coreQuietBefore = false) noexcept;

    /** Audio thread, every block: whether playback that starts over a quiet core may take over at
        once instead of crossfading from it. Only offline, where the response is ready before the
        block that needs it: there a crossfade would let the core answer the very input the
        reversed response answers, a forward hit ahead of the swell. In real time the core plays
        until the response is loaded, and playback always crossfades. */
    void setImmediateStartAllowed (bool allowed) noexcept { immediateStartAllowed = allowed; }
    bool isImmediateStartAllowed() const noexcept { return immediateStartAllowed; }

    /** Audio thread: the last process call played a resting convolution (silence in, nothing left
        of earlier input) over a silent wet, leaving it as it was. */
    bool didRest() const noexcept { return rested; }
    /** With false, input under the rest floor is convolved like any other; for comparing the two. */
    void setRestAllowed (bool allowed) noexcept { restAllowed = allowed; }
    /** With true the input is convolved as it comes, down to the last float: for a response whose
        tail reaches the octave shifters. */
    void setRestOnlyBelowFloats (bool belowFloats) noexcept { restOnlyBelowFloats = belowFloats; }

    /** Reverse-job thread, or the audio thread when offline; under the job mutex. Returns true
        when it changed something. */
    bool workerStep (ImpulseRenderer& renderer, bool offline);

    /** Audio thread (engine reset): asks a playing response to stop at once. */
    void requestStop() noexcept;

    /** The request as the worker renders it: clamped length and decay, with the phases. */
    RenderParameters renderSnapshot() const noexcept;

    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }
    int getState() const noexcept { return state.load (std::memory_order_acquire); }
    int getRequestGeneration() const noexcept { return requestGeneration.load (std::memory_order_acquire); }
    int getLoadedGeneration() const noexcept { return loadedGeneration.load (std::memory_order_acquire); }
    bool hasLoadedResponse() const noexcept { return loadedConvolver.load (std::memory_order_acquire) != nullptr; }
    void setPlaybackAllowed (bool allowed) noexcept { playbackAllowed.store (allowed, std::memory_order_release); }

    /** The loaded response has spectra for the worker to build again before it plays as cheaply
        as before it was left. */
    bool awaitsRebuild() const noexcept
    {
        const auto* loaded = loadedConvolver.load (std::memory_order_acquire);
        return loaded != nullptr && loaded->hasDroppedSpectra();
    }

    /** How many responses the worker has rendered since construction. */
    int getRenderCount() const noexcept { return renderCount.load (std::memory_order_acquire); }

    /** The convolver, for observers; null before the first response. */
    const PartitionedConvolver* getConvolver() const noexcept { return loadedConvolver.load (std::memory_order_acquire); }

private:
    /** Each field of the latest accepted request, readable by the worker while the audio thread
        writes the next one; the generation check catches a mixed read. */
    struct SharedRequest
    {
        std::atomic<float> renderSeconds { 4.0f }, coreDecay { 4.0f }, size { 2.0f }, damping { 0.4f },
            diffusion { 1.0f }, modDepth { 0.5f }, modRate { 1.0f };
        std::atomic<bool> shortDecayEnabled { false };
        std::atomic<float> shortDecayThreshold { 3.0f }, shortDecayDiffusionFloor { 1.0f }, shortDecaySizeFloor { 1.0f };
    };

    static bool sameRequest (const RenderParameters& a, const RenderParameters& b) noexcept;
    bool renderInto (ImpulseRenderer& renderer, juce::AudioBuffer<float>& response);
    bool firstLoad (ImpulseRenderer& renderer, int generation);
    bool debounce (int generation);

    std::array<std::atomic<float>, 4> phaseAngles {};
    double sampleRate = 48000.0;
    int maxBlockSize = 512;

    // Worker side.
    std::unique_ptr<PartitionedConvolver> convolver;
    int lastSeenGeneration = -1;
    std::uint32_t lastChangeMs = 0;
    std::uint32_t firstChangeMs = 0; // 0: no burst open

    std::atomic<PartitionedConvolver*> loadedConvolver { nullptr };
    std::atomic<int> state { stateEmpty };
    std::atomic<bool> active { false };
    std::atomic<int> requestGeneration { 0 };
    std::atomic<int> loadedGeneration { -1 };
    std::atomic<bool> playbackAllowed { true };
    std::atomic<int> renderCount { 0 };
    SharedRequest pending;

    // Audio side.
    RenderParameters lastRequest;
    std::vector<float> monoIn, outLeft, outRight;
    float fade = 0.0f;
    float fadeStep = 0.001f;
    bool rested = false, restAllowed = true, restOnlyBelowFloats = false;
    bool immediateStartAllowed = false;
};
} // namespace twdsp
