#pragma once

#include "dsp/common/ZeroedBuffer.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace twdsp
{
/** The shimmer's pitch shifter: a stereo phase vocoder (4096-point frames, hop 1024) that makes
    the signal one octave up and/or one octave down. Both channels share one complex transform.
    The output lags the input by frameSize - 1 samples. */
class OctaveShifter
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = frameSize / 4;
    static constexpr int numBins = frameSize / 2 + 1;
    static constexpr int latency = frameSize - 1;

    OctaveShifter();

    void prepare (double sampleRate);
    void reset() noexcept;

    void process (const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                  int numSamples) noexcept;

    /** A channel's small extra phase rotation per hop, in radians. */
    void setDetuneRotation (int channel, double radians) noexcept;

    /** A channel's seed for random start phases at reset; 0 starts every phase at 0. */
    void setSeed (int channel, std::uint32_t seed) noexcept;

    /** With false, a frame of silence is transformed like any other instead of only moving the
        phases on; for comparing the two. */
    void setRestAllowed (bool allowed) noexcept { restAllowed = allowed; }

    float ascendGain = 0.0f;
    float descendGain = 0.0f;
    bool synthesizeUp = true;
    bool synthesizeDown = true;

private:
    using Complex = std::complex<float>;

    struct ShifterChannel
    {
        ZeroedBuffer<double> input;
        ZeroedBuffer<double> upOut, downOut;
        // Written by every frame before they are read: they stay out of resident memory until
        // the shifter runs.
        ZeroedBuffer<float> magnitude;
        ZeroedBuffer<Complex> step;
        ZeroedBuffer<float> synthMagnitude;
        ZeroedBuffer<Complex> synthStep;
        // The phases each frame carries on.
        std::vector<Complex> previousPhasor;
        std::vector<Complex> upPhase, downPhase;
        Complex detune { 1.0f, 0.0f };
        std::uint32_t seed = 0;
    };

    void runFrame (bool silentWindow) noexcept;
    void analyse (ShifterChannel& ch, const Complex* spectrum) noexcept;
    void buildUp (ShifterChannel& ch) noexcept;
    void buildDown (ShifterChannel& ch) noexcept;
    void synthesize (ShifterChannel& ch, std::vector<Complex>& phase, Complex* halfSpectrum) noexcept;
    void overlapAdd (ZeroedBuffer<double>& outLeft, ZeroedBuffer<double>& outRight) noexcept;
    void randomisePhases (ShifterChannel& ch) noexcept;

    std::unique_ptr<juce::dsp::FFT> fft; // made by prepare: an engine that never runs needs none
    ShifterChannel channels[2];
    bool ringsHoldSignal = false; // the input ring or the output accumulators may hold non-zeros
    ZeroedBuffer<Complex> frameIn, frameOut;
    ZeroedBuffer<Complex> halfSpectra[2];
    std::vector<float> window;
    int writeIndex = 0;
    int readIndex = 0;
    int hopCountdown = hopSize;
    int silentInputs = frameSize; // zero inputs in a row at the end of the input ring, up to a frame
    bool restAllowed = true;
    double sampleRate = 48000.0;
};
} // namespace twdsp
