#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace twdsp
{

/** Transform of a real block of power-of-two size N through a complex juce::dsp::FFT of size N/2.
    A spectrum is N/2 complex values split into a real and an imaginary array; bin 0 holds the DC
    value in its real part and the Nyquist value in its imaginary part (both are real).
    Everything is allocated by the constructor, so the transforms are safe on the audio thread;
    one object must not be used by two threads at once. */
class RealFft
{
public:
    /** N = 2^order, order at least 2. */
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    /** input: N samples; re, im: N/2 values each. */
    void forward (const float* input, float* re, float* im) noexcept;

    /** The exact inverse of forward: inverse (forward (x)) == x up to rounding. */
    void inverse (const float* re, const float* im, float* output) noexcept;

private:
    int size;
    int half;
    juce::dsp::FFT fft;
    std::vector<juce::dsp::Complex<float>> packed, transformed;
    std::vector<float> twiddleRe, twiddleIm; // e^(-2 pi i k / N) for k < N/2
};

} // namespace twdsp
