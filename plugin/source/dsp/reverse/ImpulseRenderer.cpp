/*
 * Renders the reverb core's response to a unit impulse on a private host, in blocks of blockSize
 * that stop early when the thread is asked to exit. render sizes the request and gets the plain or
 * loudness-matched response from renderResponse. It then releases the host's memory whether or not
 * the render finished, reverses each channel and fades both ends. renderImpulse resets the host
 * and sets its parameters on every call, so the two renders of a decorrelated response start from
 * the same state and differ only in their phase angles.
 */
#include "dsp/reverse/ImpulseRenderer.h"

#include "dsp/reverse/ReverseStage.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace twdsp
{

void ImpulseRenderer::prepare (double rate)
{
    sampleRate = rate;
    host.prepareForRendering (rate, blockSize);
    left.assign (blockSize, 0.0);
    right.assign (blockSize, 0.0);
}

int ImpulseRenderer::lengthFor (const RenderParameters& p, float maxSeconds) const noexcept
{
    // The seconds are clamped to the range 0.1 to maxSeconds, with the upper bound raised to 0.1
    // when maxSeconds is smaller, and the result never drops below 64 samples. For example, 2.5 s
    // at 48 kHz gives 120000 samples.
    const auto seconds = std::clamp (p.renderSeconds, 0.1f, std::max (maxSeconds, 0.1f));
    return std::max (64, (int) std::lround (seconds * sampleRate));
}

// Renders can take a good part of a second; a thread being stopped leaves between blocks.
bool ImpulseRenderer::runBlock (int n)
{
    if (juce::Thread::currentThreadShouldExit())
        return false;

    host.process (left.data(), right.data(), n);
    return true;
}

bool ImpulseRenderer::renderImpulse (const RenderParameters& p, const float (&angles)[4], int length,
                                     juce::AudioBuffer<float>& out)
{
    host.setPhaseAngles (angles);
    host.applyAngles();
    host.reset();
    host.setParameters (p.coreDecay, p.size, p.damping, p.diffusion, p.modDepth, p.modRate, &p.shortDecay, nullptr);

    // Runs whole blocks of silence for at least 0.1 s after the reset, before the impulse. At 48
    // kHz, 4800 samples round up to ten blocks of 512.
    const int preRoll = (int) (0.1 * sampleRate);
    for (int passed = 0; passed < preRoll; passed += blockSize)
    {
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        if (! runBlock (blockSize))
            return false;
    }

    // The buffer's old content is not kept; the loop below writes every sample up to length.
    out.setSize (2, length, false, false, true);

    for (int at = 0; at < length; at += blockSize)
    {
        // The last block may be short, and the host then processes only n of the zeroed samples.
        const int n = std::min (blockSize, length - at);
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        // The impulse sits in the first sample of the first block only.
        if (at == 0)
            left[0] = right[0] = 1.0;

        if (! runBlock (n))
            return false;

        auto* outLeft = out.getWritePointer (0, at);
        auto* outRight = out.getWritePointer (1, at);
        for (int i = 0; i < n; ++i)
        {
            outLeft[i] = (float) left[(size_t) i];
            outRight[i] = (float) right[(size_t) i];
        }
    }

    return true;
}

bool ImpulseRenderer::renderResponse (const RenderParameters& p, int length, juce::AudioBuffer<float>& out)
{
    if (! renderImpulse (p, p.phaseAngles, length, out))
        return false;

    // When every angle is zero, the first render is already the plain response and needs no
    // matching.
    const bool decorrelated = std::any_of (std::begin (p.phaseAngles), std::end (p.phaseAngles),
                                           [] (float a) { return a != 0.0f; });
    if (! decorrelated)
        return true;

    // The decorrelated render keeps the loudness of the plain one.
    const float plain[4] {};
    juce::AudioBuffer<float> reference;
    if (! renderImpulse (p, plain, length, reference))
        return false;

    const double own = pinkWeightedEnergy (length, out);
    const double wanted = pinkWeightedEnergy (length, reference);
    // Both energies must exceed 1e-30, so a silent render never leads to a division by zero or a
    // huge gain. The gain is a square root because energy scales with the square of the gain.
    if (own > 1e-30 && wanted > 1e-30)
        out.applyGain ((float) std::sqrt (wanted / own));
    return true;
}

double ImpulseRenderer::pinkWeightedEnergy (int length, const juce::AudioBuffer<float>& buffer)
{
    double energy = 0.0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        // Reads only the first length samples, or fewer if the buffer is shorter.
        for (int i = 0; i < std::min (length, buffer.getNumSamples()); ++i)
        {
            const double v = x[i];
            b0 = 0.99886 * b0 + 0.0555179 * v;
            b1 = 0.99332 * b1 + 0.0750759 * v;
            b2 = 0.969 * b2 + 0.153852 * v;
            b3 = 0.8665 * b3 + 0.3104856 * v;
            b4 = 0.55 * b4 + 0.5329522 * v;
            b5 = -0.7616 * b5 - 0.016898 * v;
            const double y = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * v;
            // b6 is updated after y is formed, so it adds the previous input sample's term.
            b6 = 0.115926 * v;
            energy += y * y;
        }
    }

    return energy;
}

bool ImpulseRenderer::render (const RenderParameters& p, float maxSeconds, juce::AudioBuffer<float>& out)
{
    const int length = lengthFor (p, maxSeconds);

    // Renders come now and then: between them the core's rings and the reference go back to the system.
    const bool rendered = renderResponse (p, length, out);
    // Runs on both the finished and the abandoned path.
    host.releaseMemory();
    if (! rendered)
        return false;

    // The fades are raised-cosine, at most 10 ms in and 3 ms out, each capped at a quarter of the
    // length. At 48 kHz that gives 480 and 144 samples.
    const int fadeIn = std::min ((int) (0.01 * sampleRate), length / 4);
    const int fadeOut = std::min ((int) (0.003 * sampleRate), length / 4);

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        float* x = out.getWritePointer (c);
        // The reversal comes first, so the fade-in shapes what was the response's tail and the
        // fade-out shapes its onset.
        std::reverse (x, x + length);

        for (int j = 0; j < fadeIn; ++j)
            x[j] *= (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * j / fadeIn));
        // The weight is zero at j = 0, so both the first and the last sample of each channel end
        // at zero.
        for (int j = 0; j < fadeOut; ++j)
            x[length - 1 - j] *= (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * j / fadeOut));
    }

    return true;
}

} // namespace twdsp
