#pragma once

#include "dsp/common/SilentBlock.h"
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
    /** True while the core rests after its tail died away under quiet input. */
    bool isAsleep() const noexcept { return asleep; }
    /** A sleeping host's block of silence, for callers that know their input is silent: the core
        only moves its oscillators on, as process does while asleep. */
    void idle (int n) noexcept;
    /** With false the core never falls asleep but always runs; for comparing the two. */
    void setRestAllowed (bool allowed) noexcept { restAllowed = allowed; }
    /** With true only what a float cannot hold counts as quiet, in and out: for a core whose tail
        reaches the octave shifters, whose phases a tail under the floor still moves. */
    void setRestOnlyBelowFloats (bool belowFloats) noexcept { restOnlyBelowFloats = belowFloats; }
    /** Host samples by which the output lags the input (the resampler's filters). */
    int getLatencySamples() const noexcept { return resampler.active ? resampler.outputDelay : 0; }

    std::array<float, 4> phaseAngles {};

private:
    /** A tail held under the rest floor for this long, with input under it too, is over: the
        core's signal is cleared and it rests until input rises above the floor, so silence comes
        out as exact zeros, only its oscillators moving on so that it wakes as if it had run. The
        time spans the longest loop pass, so the gaps between a sparse tail's echoes don't count. */
    static constexpr float restLevel = (float) restFloor;
    static constexpr double restSeconds = 5.0;

    bool updateRest (int n) noexcept;
    bool isQuiet (float peak) const noexcept { return restOnlyBelowFloats ? peak < (float) floatZeroFloor : peak < restLevel; }

    std::unique_ptr<_ReverbCore> core;
    CoreResampler resampler;
    std::vector<float> inLeft, inRight, outLeft, outRight;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    bool asleep = false;
    bool restAllowed = true, restOnlyBelowFloats = false;
    int64_t quietSamples = 0;
};
} // namespace twdsp
