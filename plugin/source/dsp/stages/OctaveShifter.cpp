/*
 * Shifts a stereo signal an octave up and/or down with a phase vocoder. process stores inputs in a
 * ring, and every hopSize samples runFrame windows the last frameSize inputs and transforms both
 * channels at once. analyse turns each bin into a magnitude and a per-hop phase step. buildUp or
 * buildDown remaps those for the target octave, synthesize carries the phases on, and overlapAdd
 * adds the inverse-transformed frame into output rings that process mixes by gain and clears.
 * Without prepare, process leaves its outputs unwritten.
 */
#include "dsp/stages/OctaveShifter.h"

#include "dsp/common/SilentBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twdsp
{
namespace
{
    constexpr int inputMask = OctaveShifter::frameSize - 1;
    constexpr int outputSize = 2 * OctaveShifter::frameSize;
    constexpr int outputMask = outputSize - 1;
    constexpr int halfFrame = OctaveShifter::frameSize / 2;

    // A Hann window applied twice at a quarter-frame hop sums to 1.5.
    constexpr float overlapGain = 0.6666667f;

    // Returns x scaled to unit length, with phase 0 for a zero magnitude; if the float quotient's
    // squared norm misses 1 by more than 0.1%, the division is redone with a magnitude computed in
    // double by hypot.
    std::complex<float> unitPhasor (std::complex<float> x, float magnitude) noexcept
    {
        if (magnitude == 0.0f)
            return { 1.0f, 0.0f };

        auto p = x / magnitude;
        const auto norm = p.real() * p.real() + p.imag() * p.imag();
        if (norm < 0.999f || norm > 1.001f)
        {
            const auto m = std::hypot ((double) x.real(), (double) x.imag());
            p = { (float) (x.real() / m), (float) (x.imag() / m) };
        }
        return p;
    }

    // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32, so a seed always
    // yields the same sequence.
    std::uint32_t lcgNext (std::uint32_t state) noexcept
    {
        return state * 1664525u + 1013904223u;
    }
} // namespace

OctaveShifter::OctaveShifter() = default;

void OctaveShifter::prepare (double rate)
{
    sampleRate = rate;
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    for (auto& ch : channels)
    {
        ch.input.resize ((size_t) frameSize);
        ch.upOut.resize ((size_t) outputSize);
        ch.downOut.resize ((size_t) outputSize);
        ch.magnitude.resize ((size_t) numBins);
        ch.step.resize ((size_t) numBins);
        ch.previousPhasor.assign ((size_t) numBins, { 1.0f, 0.0f });
        ch.synthMagnitude.resize ((size_t) numBins);
        ch.synthStep.resize ((size_t) numBins);
        ch.upPhase.assign ((size_t) numBins, { 1.0f, 0.0f });
        ch.downPhase.assign ((size_t) numBins, { 1.0f, 0.0f });
    }

    frameIn.resize ((size_t) frameSize);
    frameOut.resize ((size_t) frameSize);
    for (auto& h : halfSpectra)
        h.resize ((size_t) numBins);

    window.resize ((size_t) frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = (float) ((1.0 - std::cos (2.0 * std::numbers::pi * i / frameSize)) * 0.5);

    // The rings were only just sized here, so reset is told they hold no signal and skips zeroing
    // them.
    ringsHoldSignal = false;
    reset();
}

void OctaveShifter::reset() noexcept
{
    // Rings that have not run since they were cleared are zeros still; clearing them again would
    // make a shifter that is never used resident.
    for (auto& ch : channels)
    {
        if (ringsHoldSignal)
        {
            ch.input.zero();
            ch.upOut.zero();
            ch.downOut.zero();
        }
        // Every carried phase restarts at 0 (1 + 0i) so a reset shifter starts the same way each
        // time; a nonzero seed then gives the up and down phases its own fixed random set.
        std::fill (ch.previousPhasor.begin(), ch.previousPhasor.end(), Complex { 1.0f, 0.0f });
        std::fill (ch.upPhase.begin(), ch.upPhase.end(), Complex { 1.0f, 0.0f });
        std::fill (ch.downPhase.begin(), ch.downPhase.end(), Complex { 1.0f, 0.0f });

        if (ch.seed != 0)
            randomisePhases (ch);
    }

    ringsHoldSignal = false;
    writeIndex = 0;
    readIndex = 0;
    hopCountdown = hopSize;
    silentInputs = frameSize;
}

void OctaveShifter::setDetuneRotation (int channel, double radians) noexcept
{
    channels[channel & 1].detune = { (float) std::cos (radians), (float) std::sin (radians) };
}

void OctaveShifter::setSeed (int channel, std::uint32_t seed) noexcept
{
    channels[channel & 1].seed = seed;
}

void OctaveShifter::randomisePhases (ShifterChannel& ch) noexcept
{
    auto state = ch.seed;
    auto phasor = [&state] {
        state = lcgNext (state);
        // The top 24 bits of the state over 2^24 give a fraction in [0, 1), scaled to an angle in
        // [0, 2π).
        const auto angle = (float) (state >> 8) * (1.0f / 16777216.0f) * 2.0f * std::numbers::pi_v<float>;
        return Complex { std::cos (angle), std::sin (angle) };
    };

    for (int k = 0; k < numBins; ++k)
    {
        ch.upPhase[(size_t) k] = phasor();
        ch.downPhase[(size_t) k] = phasor();
    }
}

void OctaveShifter::process (const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                             int numSamples) noexcept
{
    if (window.empty())
        return;

    ringsHoldSignal = ringsHoldSignal || numSamples > 0;
    auto& left = channels[0];
    auto& right = channels[1];
    const bool silentBlock = isSilentBlock (inLeft, numSamples) && isSilentBlock (inRight, numSamples);
    // silentBefore is the silent run that ended just before this block, counted only when this
    // whole block is silent too; silentInputs then grows by the block, capped at a frame.
    const int silentBefore = silentBlock ? silentInputs : 0;
    silentInputs = silentBlock ? std::min (silentInputs + numSamples, frameSize) : 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // Input i is stored before output i is written, so the outputs may be the same buffers as
        // the inputs.
        left.input[(size_t) writeIndex] = inLeft[i];
        right.input[(size_t) writeIndex] = inRight[i];
        writeIndex = (writeIndex + 1) & inputMask;

        if (--hopCountdown <= 0)
        {
            // The window is silent once the silent run up to and including sample i covers a
            // frame: e.g. 4000 silent samples before and i = 95 make 4096.
            runFrame (restAllowed && silentBlock && silentBefore + i + 1 >= frameSize);
            hopCountdown = hopSize;
        }

        const auto r = (size_t) readIndex;
        // Reading at readIndex just after a frame was added there sends that frame's oldest sample
        // out at once, which is the latency of frameSize - 1.
        outLeft[i] = left.downOut[r] * descendGain + left.upOut[r] * ascendGain;
        outRight[i] = right.downOut[r] * descendGain + right.upOut[r] * ascendGain;
        left.upOut[r] = left.downOut[r] = right.upOut[r] = right.downOut[r] = 0.0;
        readIndex = (readIndex + 1) & outputMask;
    }
}

void OctaveShifter::runFrame (bool silentWindow) noexcept
{
    // A window of silence has an all-zero spectrum, and nothing is synthesised from it: the frame
    // only moves the phases on, which later frames hear.
    if (silentWindow)
    {
        for (auto& h : halfSpectra)
            std::fill (h.begin(), h.end(), Complex {});
    }
    else
    {
        // Analysis: the last frameSize inputs, oldest first, left in the real part and right in
        // the imaginary part of one complex transform.
        for (int i = 0; i < frameSize; ++i)
        {
            const auto idx = (size_t) ((writeIndex + i) & inputMask);
            const auto w = (double) window[(size_t) i];
            frameIn[(size_t) i] = { (float) (channels[0].input[idx] * w), (float) (channels[1].input[idx] * w) };
        }

        fft->perform (frameIn.data(), frameOut.data(), false);

        for (int k = 0; k < numBins; ++k)
        {
            const auto z = frameOut[(size_t) k];
            const auto zm = frameOut[(size_t) ((frameSize - k) & inputMask)];
            // With z = left + i·right, left's bin is (Z[k] + conj(Z[N-k])) / 2 and right's is
            // (Z[k] - conj(Z[N-k])) / 2i, written out per component.
            halfSpectra[0][(size_t) k] = { (z.real() + zm.real()) / 2.0f, (z.imag() - zm.imag()) / 2.0f };
            halfSpectra[1][(size_t) k] = { (zm.imag() + z.imag()) / 2.0f, (zm.real() - z.real()) / 2.0f };
        }
    }

    // analyse must run before any synthesize, which overwrites halfSpectra with output spectra;
    // the magnitudes and steps kept per channel feed both octaves.
    for (int c = 0; c < 2; ++c)
        analyse (channels[c], halfSpectra[c].data());

    if (synthesizeUp)
    {
        for (int c = 0; c < 2; ++c)
        {
            buildUp (channels[c]);
            synthesize (channels[c], channels[c].upPhase, halfSpectra[c].data());
        }
        // A silent window gives zero magnitudes and so an all-zero spectrum, which adds nothing.
        if (! silentWindow)
            overlapAdd (channels[0].upOut, channels[1].upOut);
    }

    if (synthesizeDown)
    {
        for (int c = 0; c < 2; ++c)
        {
            buildDown (channels[c]);
            synthesize (channels[c], channels[c].downPhase, halfSpectra[c].data());
        }
        if (! silentWindow)
            overlapAdd (channels[0].downOut, channels[1].downOut);
    }
}

void OctaveShifter::analyse (ShifterChannel& ch, const Complex* spectrum) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        const auto x = spectrum[k];
        const auto m = std::sqrt (x.real() * x.real() + x.imag() * x.imag());
        const auto p = unitPhasor (x, m);
        const auto prev = ch.previousPhasor[(size_t) k];

        ch.magnitude[(size_t) k] = m;
        // step = p · conj(prev): this bin's phase advance since the last frame, as a unit phasor.
        ch.step[(size_t) k] = { p.real() * prev.real() + p.imag() * prev.imag(),
                                p.imag() * prev.real() - p.real() * prev.imag() };
        ch.previousPhasor[(size_t) k] = p;
    }
}

void OctaveShifter::buildUp (ShifterChannel& ch) noexcept
{
    std::fill (ch.synthMagnitude.begin(), ch.synthMagnitude.end(), 0.0f);
    std::fill (ch.synthStep.begin(), ch.synthStep.end(), Complex { 1.0f, 0.0f });

    // Each bin's phase advance doubles; bins above a quarter of the rate have nowhere to go.
    for (int k = 0; k < halfFrame / 2; ++k)
    {
        const auto s = ch.step[(size_t) k];
        ch.synthMagnitude[(size_t) (2 * k)] += ch.magnitude[(size_t) k];
        // Squaring a unit phasor doubles its angle: (a + ib)² = a² - b² + 2iab. Odd target bins
        // keep zero magnitude and a step of 1.
        ch.synthStep[(size_t) (2 * k)] = { s.real() * s.real() - s.imag() * s.imag(), 2.0f * s.real() * s.imag() };
    }
}

void OctaveShifter::buildDown (ShifterChannel& ch) noexcept
{
    std::fill (ch.synthMagnitude.begin(), ch.synthMagnitude.end(), 0.0f);
    std::fill (ch.synthStep.begin(), ch.synthStep.end(), Complex { 1.0f, 0.0f });

    for (int i = 0; i < numBins; ++i)
    {
        const auto k = i / 2;
        const auto m = ch.magnitude[(size_t) i];

        // An odd source bin falls between two target bins: its magnitude is split evenly between k
        // and k + 1 and its phase is not used.
        if ((i & 1) != 0)
        {
            ch.synthMagnitude[(size_t) k] += 0.5f * m;
            if (k + 1 < numBins)
                ch.synthMagnitude[(size_t) k + 1] += 0.5f * m;
            continue;
        }

        ch.synthMagnitude[(size_t) k] += m;

        // Half the phase advance, on the branch that matches the target bin's expected advance
        // of k quarter turns per hop.
        const auto s = ch.step[(size_t) i];
        // f takes away the source's expected advance of kπ, leaving a deviation δ in (-π, π]; c
        // and q are cos(δ/2) and sin(δ/2), q taking δ's sign. The max keeps rounding from giving a
        // negative root.
        const auto f = (k & 1) != 0 ? -1.0f : 1.0f;
        const auto g = f * s.real();
        const auto c = std::sqrt (std::max ((g + 1.0f) / 2.0f, 0.0f));
        auto q = std::sqrt (std::max ((1.0f - g) / 2.0f, 0.0f));
        if (f * s.imag() < 0.0f)
            q = -q;

        Complex half;
        // Multiplying by i^k adds the k quarter turns: k = 1 turns (c, q) into (-q, c).
        switch (k & 3)
        {
            case 0: half = { c, q }; break;
            case 1: half = { -q, c }; break;
            case 2: half = { -c, -q }; break;
            default: half = { q, -c }; break;
        }
        ch.synthStep[(size_t) k] = half;
    }
}

void OctaveShifter::synthesize (ShifterChannel& ch, std::vector<Complex>& phase, Complex* halfSpectrum) noexcept
{
    const auto d = ch.detune;

    for (int k = 0; k < numBins; ++k)
    {
        const auto s = ch.synthStep[(size_t) k];
        // r = step · detune and a = carried phase · r, so the detune adds its rotation once per
        // hop to every bin.
        const Complex r { s.real() * d.real() - s.imag() * d.imag(), s.real() * d.imag() + s.imag() * d.real() };
        const auto p = phase[(size_t) k];
        Complex a { p.real() * r.real() - p.imag() * r.imag(), p.real() * r.imag() + p.imag() * r.real() };

        // Keep the accumulated phasor on the unit circle: a cheap correction near it, a full
        // normalisation far from it, a restart when it has collapsed.
        const auto v = a.real() * a.real() + a.imag() * a.imag();
        // 1.5 - 0.5v is a first-order step toward 1/√v: v = 1.02 gives 0.99, bringing |a|² to
        // about 0.9997.
        if (v > 0.5f && v < 2.0f)
            a *= 1.5f - 0.5f * v;
        else if (! (v > 0.0f) || ! std::isfinite (v))
            a = { 1.0f, 0.0f };
        else
            a *= 1.0f / std::sqrt (v);

        phase[(size_t) k] = a;
        halfSpectrum[k] = ch.synthMagnitude[(size_t) k] * a;
    }
}

void OctaveShifter::overlapAdd (ZeroedBuffer<double>& outLeft, ZeroedBuffer<double>& outRight) noexcept
{
    const auto& l = halfSpectra[0];
    const auto& r = halfSpectra[1];

    // The half spectra are packed into one full spectrum Z = L + iR, with Z[N-k] = conj(L[k]) +
    // i·conj(R[k]), so the inverse gives left in the real part and right in the imaginary part; DC
    // and the top bin take real parts only.
    frameIn[0] = { l[0].real(), r[0].real() };
    frameIn[(size_t) halfFrame] = { l[(size_t) halfFrame].real(), r[(size_t) halfFrame].real() };
    for (int k = 1; k < halfFrame; ++k)
    {
        const auto a = l[(size_t) k], b = r[(size_t) k];
        frameIn[(size_t) k] = { a.real() - b.imag(), a.imag() + b.real() };
        frameIn[(size_t) (frameSize - k)] = { a.real() + b.imag(), b.real() - a.imag() };
    }

    fft->perform (frameIn.data(), frameOut.data(), true);

    for (int i = 0; i < frameSize; ++i)
    {
        const auto idx = (size_t) ((readIndex + i) & outputMask);
        // The window is applied again for synthesis, and overlapGain undoes the 1.5 that the
        // overlapping squared windows sum to.
        const auto w = window[(size_t) i] * overlapGain;
        outLeft[idx] += (double) (frameOut[(size_t) i].real() * w);
        outRight[idx] += (double) (frameOut[(size_t) i].imag() * w);
    }
}
} // namespace twdsp
