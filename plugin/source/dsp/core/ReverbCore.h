#pragma once

#include "dsp/common/LastResult.h"
#include "dsp/common/ZeroedBuffer.h"
#include "dsp/core/CoreAbsorptionPair.h"
#include "dsp/core/CoreDelayLines.h"
#include "dsp/core/DspBase.h"

#include <array>
#include <xmmintrin.h>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace twdsp
{
/** A quadrature oscillator: x is the sine, y the cosine. */
struct QuadOscillator
{
    float xNext = 0, x = 0, yNext = 0, y = 0;
};

/** The main delay-network reverb: a closed stereo loop of rotation sections, two modulation
    stages, three-band absorption and an injection stage, running sample by sample in single
    precision at the core rate (at most 48 kHz; the host resamples around it). */
class _ReverbCore final : public dsp
{
public:
    _ReverbCore();

    void setDefaults (int coreSampleRate) noexcept;
    /** Clears the network; rings that have not run since they were last cleared are left alone. */
    void reset() noexcept;
    /** Clears what the network holds of the signal but keeps its oscillators, its delays and
        where it writes, so that it goes on as it would after a tail that died away. */
    void clearSignal() noexcept;
    /** Moves the oscillators on by numSamples, as process does on a silent network. Returns false,
        moving nothing, while some ring's delay still glides: then process has to run. */
    bool idle (int numSamples) noexcept;
    /** As reset, and the rings' memory goes back to the system until the core runs again: for a
        core that rests a while. Makes a system call: never on the audio thread. */
    void releaseRings() noexcept;
    /** Inputs and outputs are separate buffers of numSamples floats. */
    void process (int numSamples, std::array<const float*, 2> inputs, std::array<float*, 2> outputs) noexcept;

    /** Parameters, written between blocks and clamped where they are used. */
    float exitAngle = 0.707f;
    float injectionSmoothing = 0.5f;
    float modulationDepth = 0.1f;
    float modulationDepthSamples = 75.0f;
    float networkAngle = 0.70710677f;
    int32_t sampleRate = 48000;
    float rate = 48000.0f;
    float twoPiOverRate = 0;
    float modulationRateHz = 0.1f;
    int32_t runFlag = 0, runFlagPrev = 0;
    std::array<QuadOscillator, 4> lfo {};
    bool phasesSet = false;
    float size = 3.5f;
    float decaySeconds = 4.2f;
    float highGain = 1.0f;
    float piOverRate = 0;
    float highCrossoverHz = 5000.0f;
    uint32_t writeIndex = 0;
    float lowCrossoverHz = 600.0f;
    float midGain = 1.0f;
    float lowGain = 1.0f;
    float modFraction = 0.3f;

    /** True while some ring's delay still glides toward its target; once none does, blocks run
        through the settled path, which reads each ring's run of samples ahead of the network. */
    bool isGliding() const noexcept { return ! settled; }
    /** Off only to compare the settled path against the sample-by-sample one. */
    bool settledPathEnabled = true;

private:
    static constexpr int sectionsPerGroup = 5;
    static constexpr int exitSections = 4;
    static constexpr int numAllpassRings = 32;
    /** One cache line of floats. */
    static constexpr size_t ringStagger = 16;
    /** The settled path's run length: shorter than any ring's delay, so a run's reads never see its
        own writes. */
    static constexpr int subBlock = 8;

    /** What a block's samples share, worked out from the parameters. */
    struct BlockSetup
    {
        float cosPhi, sinPhi, cosTheta, sinTheta;
        float smoothing;
        float depthFull, depthSingle;
        __m128 incSin, incCos; // one oscillator per lane
        float loopGain;
        float kick;
        float targets[numAllpassRings];
    };
    class GlidingBank;
    class SettledBank;

    BlockSetup makeBlockSetup() const noexcept;
    void storeOscillators() noexcept;
    /** tan(pi f / rate) of a crossover; 0 when it lies at or above half the rate. */
    float tanOfCrossover (float hz) const noexcept;
    bool ringsSettled (const BlockSetup& setup) const noexcept;
    void runSettled (const BlockSetup& setup, int numSamples, const float* inLeft, const float* inRight,
                     float* outLeft, float* outRight) noexcept;
    void runSettledInPhases (const BlockSetup& setup, const float* inLeft, const float* inRight, float* outLeft,
                             float* outRight) noexcept;
    /** Steps the four oscillators and places this sample's four modulated reads. */
    void stepOscillators (const BlockSetup& setup, float first, LagrangeTap (&taps)[4]) noexcept;
    template <typename Bank>
    void runSample (const BlockSetup& setup, Bank& bank, float inLeft, float inRight, float& outLeft, float& outRight) noexcept;

    ZeroedBuffer<float> storage;
    bool ringsHoldSignal = false;
    float* ringMemory = nullptr; // storage aligned to a cache line
    /** The rotation sections' rings {A, B} in order (entry, middle, exit), then the four lines. */
    std::array<AllpassRing, numAllpassRings> bank {};
    bool settled = false;
    float* w1 = nullptr;
    float* w2 = nullptr;
    float* m1 = nullptr;
    float* m2 = nullptr;
    float* j1 = nullptr;
    float* j2 = nullptr;
    float smoothedLeft = 0, smoothedRight = 0;
    CoreAbsorptionPair absorption;
    LastArguments<float, float, float, float, float, float> absorptionSettings;
    LastResult<BlockSetup, float, float, float, float, float, float, float, float, float, float, bool> blockSetup;
    float loopLeft = 0, loopRight = 0;
    __m128 oscillatorX {}, oscillatorY {}; // lfo's x and y, one oscillator per lane, while a block runs
};
} // namespace twdsp
