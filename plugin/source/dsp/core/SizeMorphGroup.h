#pragma once

#include "dsp/core/ReverbCoreHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace twdsp
{
/** Core controls for one chunk, already shaped by the caller. */
struct MorphParameters
{
    float decay = 3.2f;
    float damping = 0.4f;
    float diffusion = 1.0f;
    float modDepth = 1.0f;
    float modRate = 0.1f;
};

/** A linear ramp that is read, then advanced, once per sample. */
struct MorphRamp
{
    float value = 0, step = 0, target = 0;
    int32_t remaining = 0;

    void startTowards (float newTarget, int32_t length) noexcept
    {
        target = newTarget;
        remaining = length;
        step = (target - value) / (float) length;
    }
    void advance() noexcept
    {
        if (remaining > 0)
        {
            value += step;
            if (--remaining == 0)
                value = target;
        }
        else
            value = target;
    }
    bool finished() const noexcept { return remaining <= 0; }
};

struct MorphVoice
{
    enum State : int32_t { idle = 0, current = 1, ringingOut = 2, fadingOut = 3 };
    int32_t state = idle;
    float size = 0;
    MorphRamp input { 0, 0, 0, 0 }, output { 1, 0, 1, 0 };
    int32_t silentSamples = 0;
    int32_t order = 0;
};

/** Changes the core's size without zipper noise: a size change of more than 2 % starts a fresh core
    voice at the new size while the old one rings out. Voice 0 is the engine's own core host; the
    group owns two more. */
class SizeMorphGroup
{
public:
    static constexpr int numVoices = 3;

    void prepare (double newSampleRate, int newMaxBlockSize, bool withVoices);
    void reset() noexcept;
    void process (ReverbCoreHost& mainHost, double* left, double* right, int n, bool morphOn, float targetSize,
                  float currentSize, const MorphParameters& p, float morphSeconds) noexcept;

    /** A chunk of silence while the current voice is the only one and its host sleeps: the host
        takes the chunk's controls and moves its oscillators on, the group its count, as process
        would, and no core runs. */
    void idle (ReverbCoreHost& mainHost, int n, const MorphParameters& p) noexcept;

    /** With false the group's own hosts never fall asleep; for comparing the two. */
    void setRestAllowed (bool allowed) noexcept;
    /** See ReverbCoreHost::setRestOnlyBelowFloats; for the group's own hosts. */
    void setRestOnlyBelowFloats (bool belowFloats) noexcept;

    bool isPrepared() const noexcept { return prepared; }

    /** Gives the group's own hosts their oscillator start phases. */
    void setPhaseAngles (const float (&angles)[4]) noexcept;
    /** Clears each of the group's own hosts (core and resampler) and re-applies its phases. */
    void resetVoiceHosts() noexcept;

    int countActiveVoices() const noexcept;
    const MorphVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    int getCurrentVoice() const noexcept { return currentVoice; }
    bool isChangePending() const noexcept { return changePending; }
    ReverbCoreHost* getOwnHost (int index) noexcept { return hosts[(size_t) index].get(); }

    std::array<float, 4> phaseAngles {};

private:
    static constexpr int32_t sinceStartLimit = 1073741824;

    ReverbCoreHost& hostFor (ReverbCoreHost& mainHost, int voice) noexcept;
    void startVoice (int voice, float size, int32_t fadeLength) noexcept;
    void sendToRingOut (int voice, int32_t fadeLength, bool clearSilence) noexcept;
    void releaseFinishedVoice (ReverbCoreHost& mainHost) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 1;
    bool prepared = false;
    bool restAllowed = true;
    std::array<std::unique_ptr<ReverbCoreHost>, 2> hosts;
    std::array<std::vector<double>, 8> buffers;
    std::array<MorphVoice, numVoices> voices {};
    int32_t currentVoice = 0;
    bool changePending = false;
    bool releasedThisCall = false;
    int32_t samplesSinceStart = sinceStartLimit;
    int32_t orderCounter = 0;
};
} // namespace twdsp
