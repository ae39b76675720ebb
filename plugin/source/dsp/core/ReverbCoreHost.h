#pragma once

#include "dsp/core/CoreResampler.h"
#include "dsp/core/CoreTuning.h"
#include "dsp/core/ReverbCore.h"
#include "dsp/core/ShortDecayShaping.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace twdsp
{
/** One reverb core for the engine: creates it for a rate, converts the engine's double blocks to
    the core's floats and back, gives it its oscillator start phases and, above 48 kHz, runs it at
    48 kHz through the resampler. */
class ReverbCoreHost
{
public:
    ReverbCoreHost() = default;

    void prepare (double newSampleRate, int newMaxBlockSize);
    /** The same as prepare; kept apart for the reverse renderer's host. */
    void prepareForRendering (double newSampleRate, int newMaxBlockSize);

    /** In place; n must not exceed the prepared block size. */
    void process (double* left, double* right, int n) noexcept;

    void setPhaseAngles (const float (&angles)[4]) noexcept { std::copy (angles, angles + 4, phaseAngles.begin()); }
    /** Writes the start phases into the core's oscillators (nothing when all four are zero). */
    void applyAngles() noexcept;
    /** Clears the core and the resampler and re-applies the start phases. */
    void reset() noexcept;
    /** As reset, and the core's rings go back to the system until it runs again: for a host that
        works now and then. Makes a system call: never on the audio thread. */
    void releaseMemory() noexcept;

    void setParameters (float decay, float size, float damping, float diffusion, float modDepth, float modRate,
                        const ShortDecaySettings* settings, const CoreTuning* tuning) noexcept;

    _ReverbCore* getCore() noexcept { return core.get(); }
    /** True while the core rests after its tail died away under silent input. */
    bool isAsleep() const noexcept { return asleep; }
    const CoreResampler& getResampler() const noexcept { return resampler; }
    /** Host samples by which the output lags the input (the resampler's filters). */
    int getLatencySamples() const noexcept { return resampler.active ? resampler.outputDelay : 0; }

    std::array<float, 4> phaseAngles {};

private:
    /** A tail held under this level (the step of a 24-bit sample) for this long with silent input
        is over: the core is cleared and rests until input arrives, so silence comes out as exact
        zeros at no cost. The time spans the longest loop pass, so the gaps between a sparse tail's
        echoes don't count. */
    static constexpr float restLevel = 1.0f / 16777216.0f;
    static constexpr double restSeconds = 5.0;

    bool updateRest (int n) noexcept;

    std::unique_ptr<_ReverbCore> core;
    CoreResampler resampler;
    std::vector<float> inLeft, inRight, outLeft, outRight;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    bool asleep = false;
    int64_t quietSamples = 0;
};
} // namespace twdsp
