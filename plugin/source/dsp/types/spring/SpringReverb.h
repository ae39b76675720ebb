#pragma once

#include "dsp/common/BiquadSection.h"
#include "dsp/common/ChebyshevLowPass.h"
#include "dsp/common/QuadLfo.h"
#include "dsp/types/spring/SpringDispersion.h"
#include "dsp/types/spring/SpringModel.h"

#include <array>
#include <vector>

namespace twdsp
{
struct SpringParams
{
    float decay = 2.0f;        // seconds, 0.1..60
    float size = 0.33f;        // dispersion amount, 0..5
    float diffusion = 1.0f;    // 0..1.5
    float damping = 0.0f;      // -1 brighter .. 1 darker
    float endStep = 1.0f;      // 0..2
    float chirpLevel = 1.0f;   // 0..2
    float endRoughness = 1.0f; // 0..2
    float modDepth = 0.0f;     // 0..1
    float modRate = 0.5f;      // Hz
    float modScale = 0.0f;     // modulation depth at full amount, host samples
};

/** Reverb type "Spring": a stereo tank of two dispersive spring waveguides plus a direct chirp,
    run at an internal rate near 24 kHz, equalised like a spring unit and saturated. */
class SpringReverb
{
public:
    static constexpr double targetInternalRate = 24000.0;

    void prepare (double hostRate, int maxBlock);
    void reset() noexcept;
    /** For an object put aside: as reset (its memory is mostly the springs' design, which stays). */
    void releaseMemory() noexcept { reset(); }

    /** n host samples in place; n must not exceed maxBlockPerCall(). */
    void process (float* left, float* right, int n, const SpringParams& params) noexcept;

    /** n host samples of silence once the tail has died away: the controls are taken up and the
        decimation and the oscillators move on as process would move them; springs, chirps and
        filters stand. n must not exceed maxBlockPerCall(). */
    void idle (int n, const SpringParams& params) noexcept;

    /** Starting phases of the modulation oscillators (the speaker pair's decorrelation angles). */
    void setPhases (const double (&angles)[4]) noexcept;

    int decimation() const noexcept { return factor; }
    int capacity() const noexcept { return internalCapacity; }
    int maxBlockPerCall() const noexcept { return std::max (1, (internalCapacity - 2) * factor); }
    double internalRate() const noexcept { return rate; }
    int preDelaySamples() const noexcept { return preDelayLength; }
    int chirpSections (int chain) const noexcept { return chirps.sections (chain); }

private:
    void updateParameters (const SpringParams& p) noexcept;
    void designEqualiser() noexcept;
    int decimateInput (float* left, float* right, int n) noexcept;
    /** An internal sample's input to the springs and the chirp, and its modulation. */
    struct Sample
    {
        float mod[4] {};
        float xL = 0.0f, xR = 0.0f;
        AllpassChainPair::Lanes chirp {};
    };

    void runInternal (int count) noexcept;
    Sample prepareSample (int k) noexcept;
    void finishSample (int k, const Sample& sample) noexcept;
    void interpolateOutput (float* left, float* right, int n, int count, int startPhase) noexcept;

    double hostRate = 48000.0, rate = 24000.0;
    int factor = 2, internalCapacity = 1024, phase = 0;

    std::array<SpringModel, 2> models;
    BiquadSection preFilter[2][2];
    ChebyshevLowPass decimator[2], interpolator[2];
    BiquadSection eq[8]; // high-pass, dip, low-pass, damping shelf; left and right alternate

    std::vector<float> inL, inR, outL, outR;

    DispersionMap chirpMap;
    double chirpOmega = 1.7;
    AllpassChainPair chirps; // chain 0 on the direct input, chain 1 on the delayed one
    std::array<float, AllpassChain::capacity> a1Scratch {}, a2Scratch {};
    std::vector<float> preDelayL, preDelayR;
    int preDelayLength = 1, preDelayIndex = 0;
    float chirpLevel = 1.0f;

    double chirpSize = -1.0, shelfDamping = 1e9;

    QuadLfo lfo;
    double offsetCos[4][4] {}, offsetSin[4][4] {}; // [read l][oscillator k]
    double modDepth = 0.0;
};
} // namespace twdsp
