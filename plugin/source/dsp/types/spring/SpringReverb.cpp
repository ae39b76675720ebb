/*
 * Runs the Spring reverb. Host audio is soft-clipped, decimated by an integer factor and picked up
 * one sample in every factor. Each internal sample is low-passed, feeds two spring models and a
 * pair of direct chirp chains, then is mixed, equalised and saturated. The result is zero-stuffed
 * back to the host rate and interpolated. The decimation phase and the LFO carry across blocks,
 * and idle advances both exactly as process would. prepare must run before updateParameters,
 * process or idle.
 */
#include "dsp/types/spring/SpringReverb.h"

#include "dsp/types/shared/ReverbTypeSupport.h"
#include "dsp/types/shared/ScaledModDepth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
constexpr double pi = std::numbers::pi;
constexpr double chirpTransitionHz = 6469.5;
constexpr float tinyLevel = 1e-30f; // -600 dB

double fractionalPart (double x) noexcept { return x - std::floor (x); }
} // namespace

void SpringReverb::prepare (double newHostRate, int maxBlock)
{
    hostRate = newHostRate;
    // Nearest integer ratio, at least 1: 44.1 kHz gives 2 (internal 22.05 kHz), 96 kHz gives 4,
    // 22.05 kHz gives 1.
    factor = std::max (1, (int) std::lround (hostRate / targetInternalRate));
    // Two spare slots beyond maxBlock / factor; maxBlockPerCall removes them again. For example,
    // maxBlock 512 at factor 2 gives 258.
    internalCapacity = std::max (0, maxBlock) / factor + 2;
    rate = hostRate / factor;

    // Read l's oscillator k starts at its own angle, so the four reads wander apart.
    for (int l = 0; l < 4; ++l)
    {
        // Column k is oscillator k's offset for read l; read 0 gets all zero angles.
        const double angles[4] = { 2.0 * pi * l / 4.0,
                                   2.0 * pi * fractionalPart (0.381966011250105 * l),
                                   2.0 * pi * fractionalPart (0.618033988749895 * l),
                                   2.0 * pi * fractionalPart (0.754877666246693 * l) };
        for (int k = 0; k < 4; ++k)
        {
            offsetCos[l][k] = std::cos (angles[k]);
            offsetSin[l][k] = std::sin (angles[k]);
        }
    }

    for (auto* buffer : { &inL, &inR, &outL, &outR })
        buffer->assign ((size_t) internalCapacity, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        const auto u = c == 0 ? -1.0 : 1.0;
        // The left spring (u = -1) gets shorter end sections than the right: end0 is about 29.79
        // ms against 30.81 ms.
        const SpringModelTiming timing { 30.3 * (1.0 + 0.01694 * u), 38.5 * (1.0 + 0.01089 * u), 2.0, 0.4 };
        models[(size_t) c].prepare (rate, c == 0 ? SpringModelDescriptor::left : SpringModelDescriptor::right, timing);
        for (int j = 0; j < 2; ++j)
            preFilter[c][j].setLowPass (2.0 * pi * std::min (0.44 * rate, 6000.0) / rate, 1.0 / (2.0 * std::cos ((2 * j + 1) * pi / 8.0)));
    }

    chirpOmega = 2.0 * pi * chirpTransitionHz / rate;
    // At 24 kHz the third bound is about 1.78, so 0.86 applies; the third bound wins only below an
    // internal rate of about 11.6 kHz.
    chirpMap.build (std::min ({ 0.86, 0.8625086946440992, 0.96 * pi / chirpOmega }));
    // Empty chains until updateParameters designs them.
    chirps.load (0, 0, nullptr, nullptr);
    chirps.load (1, 0, nullptr, nullptr);
    // At 24 kHz this is round(206.4) = 206 samples, and never fewer than 1.
    preDelayLength = std::max (1, (int) std::lround (0.0086 * rate));
    preDelayL.assign ((size_t) preDelayLength, 0.0f);
    preDelayR.assign ((size_t) preDelayLength, 0.0f);

    // At 24 kHz, 0.435 × rate is 10.44 kHz, so the 9.6 kHz cap applies.
    const auto resamplingEdge = std::min (0.435 * rate, 9600.0);
    for (int c = 0; c < 2; ++c)
    {
        decimator[c].design (10, resamplingEdge, hostRate);
        interpolator[c].design (8, resamplingEdge, hostRate);
    }

    designEqualiser();
    // These sentinels force the first updateParameters to design the chirps and the shelf: -1 is
    // never within 0.0001 of a size in 0..5, and 1e9 never equals a damping in -1..1.
    chirpSize = -1.0;
    shelfDamping = 1e9;
    reset();
}

void SpringReverb::designEqualiser() noexcept
{
    // A first-order bilinear high-pass at 72 Hz; its second-order terms stay zero.
    const auto t = std::tan (pi * std::min (0.45 * rate, 72.0) / rate);
    for (int c = 0; c < 2; ++c)
    {
        auto& highPass = eq[c];
        highPass.b0 = 1.0 / (t + 1.0);
        highPass.b1 = -highPass.b0;
        highPass.b2 = 0.0;
        highPass.a1 = (t - 1.0) / (t + 1.0);
        highPass.a2 = 0.0;
        // Slots 0–5 are fixed here; slots 6 and 7, the shelf, follow damping in updateParameters.
        // Even slots are left and odd slots are right.
        eq[2 + c].setPeak (2.0 * pi * std::min (0.45 * rate, 620.0) / rate, 1.2, -4.0);
        eq[4 + c].setLowPass (2.0 * pi * std::min (0.45 * rate, 5900.0) / rate, 0.75);
    }
}

void SpringReverb::reset() noexcept
{
    for (auto& model : models)
        model.reset();
    chirps.reset();
    std::fill (preDelayL.begin(), preDelayL.end(), 0.0f);
    std::fill (preDelayR.begin(), preDelayR.end(), 0.0f);
    preDelayIndex = 0;
    for (auto& channel : preFilter)
        for (auto& section : channel)
            section.reset();
    for (int c = 0; c < 2; ++c)
    {
        decimator[c].reset();
        interpolator[c].reset();
    }
    for (auto& section : eq)
        section.reset();
    // Phase 0 makes the next decimateInput keep its first host sample.
    lfo.resetPhases();
    phase = 0;
}

void SpringReverb::setPhases (const double (&angles)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        lfo.phase[k] = angles[k];
}

void SpringReverb::updateParameters (const SpringParams& p) noexcept
{
    // A default SpringParams supplies each control's fallback.
    const SpringParams neutral;
    const auto control = [] (float value, float fallback, double low, double high)
    { return std::clamp (finiteControl (value, fallback), low, high); };

    const auto size = control (p.size, neutral.size, 0.0, 5.0);
    const auto d = control (p.damping, neutral.damping, -1.0, 1.0);
    // Maps damping -1..1 to 0.4..2.5 and gives 1 at 0, keeping within the models' 0..3 range.
    const auto dampFactor = d > 0.0 ? 1.0 + 1.5 * d : 1.0 + 0.6 * d;

    for (auto& model : models)
        model.update (control (p.decay, neutral.decay, 0.1, 60.0), control (p.diffusion, neutral.diffusion, 0.0, 1.5), size,
                      control (p.endStep, neutral.endStep, 0.0, 2.0), control (p.endRoughness, neutral.endRoughness, 0.0, 2.0), dampFactor);

    // Redesigns the shelf only when damping changes, so steady settings cost nothing per block.
    if (d != shelfDamping)
    {
        // Shelf slope 0.5: alpha = sin(w) / 2 x sqrt(A + 1/A + 2).
        const auto a = std::pow (10.0, -4.0 * d / 40.0);
        const auto q = 1.0 / std::sqrt (a + 1.0 / a + 2.0);
        for (int c = 0; c < 2; ++c)
            eq[6 + c].setHighShelf (2.0 * pi * std::min (0.45 * rate, 3000.0) / rate, q, -4.0 * d);
        shelfDamping = d;
    }

    // The two chirp chains match the end lengths of 30.3 and 38.5 ms: about 727 and 924 samples at
    // 24 kHz.
    if (std::abs (size - chirpSize) > 0.0001)
    {
        const auto countA = chirpMap.designChain (0.0303 * rate, size, chirpOmega, a1Scratch.data(), a2Scratch.data(), nullptr, 0.5);
        chirps.load (0, countA, a1Scratch.data(), a2Scratch.data());
        const auto countB = chirpMap.designChain (0.0385 * rate, size, chirpOmega, a1Scratch.data(), a2Scratch.data(), nullptr, 0.5);
        chirps.load (1, countB, a1Scratch.data(), a2Scratch.data());
        chirpSize = size;
    }

    chirpLevel = (float) control (p.chirpLevel, neutral.chirpLevel, 0.0, 2.0);
    modDepth = scaledModDepth (finiteControl (p.modDepth, 0.0), finiteControl (p.modScale, 0.0), rate, hostRate);
    lfo.setRate (finiteControl (p.modRate, neutral.modRate), rate);
}

int SpringReverb::decimateInput (float* left, float* right, int n) noexcept
{
    int stored = 0;
    for (int i = 0; i < n; ++i)
    {
        // Bounds input to ±1.6 while leaving small levels almost unchanged.
        double l = 1.6f * std::tanh (left[i] / 1.6f);
        double r = 1.6f * std::tanh (right[i] / 1.6f);
        // The anti-alias filter sees every host sample. At factor 1 there is no filter and every
        // sample is kept.
        if (factor >= 2)
        {
            l = decimator[0].process (l);
            r = decimator[1].process (r);
        }
        // Keeps only phase-0 samples, and the capacity guard drops any beyond the buffer.
        if (phase == 0 && stored < internalCapacity)
        {
            inL[(size_t) stored] = (float) l;
            inR[(size_t) stored] = (float) r;
            ++stored;
        }
        // Phase persists across blocks. At factor 2, a 3-sample block keeps indices 0 and 2 and
        // ends at phase 1.
        phase = (phase + 1) % factor;
    }
    return stored;
}

void SpringReverb::runInternal (int count) noexcept
{
    // Two samples at a time: their chirps run together.
    for (int k = 0; k < count; k += 2)
    {
        const auto samples = std::min (2, count - k);
        Sample sample[2];
        for (int j = 0; j < samples; ++j)
            sample[j] = prepareSample (k + j);

        // Valid because a chirp input depends only on prefilter and predelay, never on an earlier
        // sample's spring output.
        if (samples == 2)
            chirps.processTwo (sample[0].chirp, sample[1].chirp);
        else
            chirps.process (sample[0].chirp);

        for (int j = 0; j < samples; ++j)
            finishSample (k + j, sample[j]);
    }
}

SpringReverb::Sample SpringReverb::prepareSample (int k) noexcept
{
    Sample sample;
    // With no depth, mod stays zero, but the LFO still steps so its phase keeps time.
    if (modDepth > 0.0)
    {
        for (int l = 0; l < 4; ++l)
        {
            const auto at = [&] (int o) { return lfo.c[o] * offsetCos[l][o] + lfo.s[o] * offsetSin[l][o]; };
            // The weights sum to 1, so if each at() term stays within ±1, the added read length
            // lies between 0 and 2 × modDepth and never goes negative.
            sample.mod[l] = (float) ((1.0 - (0.4 * at (0) + 0.3 * at (1) + 0.2 * at (2) + 0.1 * at (3))) * modDepth);
        }
    }
    lfo.step();

    sample.xL = (float) preFilter[0][1].process (preFilter[0][0].process (inL[(size_t) k]));
    sample.xR = (float) preFilter[1][1].process (preFilter[1][0].process (inR[(size_t) k]));

    // Reads before writing, so the delay is exactly preDelayLength samples.
    const auto dL = preDelayL[(size_t) preDelayIndex], dR = preDelayR[(size_t) preDelayIndex];
    preDelayL[(size_t) preDelayIndex] = sample.xL;
    preDelayR[(size_t) preDelayIndex] = sample.xR;
    preDelayIndex = (preDelayIndex + 1) % preDelayLength;

    sample.chirp = AllpassChainPair::Lanes { sample.xL, sample.xR, dL, dR };
    return sample;
}

void SpringReverb::finishSample (int k, const Sample& sample) noexcept
{
    float springL = 0.0f, springR = 0.0f;
    models[0].processSample (sample.xL, springL, sample.mod[0], sample.mod[1]);
    models[1].processSample (sample.xR, springR, sample.mod[2], sample.mod[3]);

    const auto& chirp = sample.chirp;
    // The delayed chirp is subtracted, scaled by 0.86, from the direct one; the difference is then
    // added to the spring.
    double yL = ((chirp[0] - 0.86f * chirp[2]) * chirpLevel + springL) * 0.28f;
    double yR = ((chirp[1] - 0.86f * chirp[3]) * chirpLevel + springR) * 0.28f;
    // Each channel passes its high-pass, dip, low-pass and shelf in that order.
    for (int s = 0; s < 8; s += 2)
    {
        yL = eq[s].process (yL);
        yR = eq[s + 1].process (yR);
    }
    // Saturates to ±2.
    outL[(size_t) k] = (float) (2.0 * std::tanh (yL / 2.0));
    outR[(size_t) k] = (float) (2.0 * std::tanh (yR / 2.0));
}

void SpringReverb::interpolateOutput (float* left, float* right, int n, int count, int startPhase) noexcept
{
    auto p = startPhase;
    int next = 0;
    for (int i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        // Zero-stuffing: only phase-0 slots carry a sample, scaled by factor so that level
        // survives the interpolator. At factor 2 this gives 2y, 0, 2y, 0.
        if (p == 0 && next < count)
        {
            l = factor * (double) outL[(size_t) next];
            r = factor * (double) outR[(size_t) next];
            ++next;
        }
        if (factor > 1)
        {
            l = interpolator[0].process (l);
            r = interpolator[1].process (r);
        }
        left[i] = (float) l;
        right[i] = (float) r;
        p = (p + 1) % factor;
    }
}

void SpringReverb::idle (int n, const SpringParams& params) noexcept
{
    if (n < 1)
        return;
    updateParameters (params);

    // The internal samples decimateInput would keep: every factor-th host sample from the phase on.
    const auto first = (factor - phase) % factor;
    const auto internalSamples = first < n ? std::min ((n - 1 - first) / factor + 1, internalCapacity) : 0;
    phase = (phase + n) % factor;
    for (int k = 0; k < internalSamples; ++k)
        lfo.step();
}

void SpringReverb::process (float* left, float* right, int n, const SpringParams& params) noexcept
{
    updateParameters (params);
    // Taken before decimateInput moves phase, so output slots line up with the input samples that
    // were picked up.
    const auto startPhase = phase;
    const auto count = decimateInput (left, right, n);
    runInternal (count);
    chirps.clearBelow (tinyLevel);
    interpolateOutput (left, right, n, count, startPhase);
}
} // namespace twdsp
