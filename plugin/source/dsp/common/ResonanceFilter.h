#pragma once

namespace twdsp
{
/** A second-order peaking filter that colours a reverb type's input. Its poles are placed by
    impulse invariance from the analogue prototype and its numerator is fitted to the analogue
    magnitude response, so the peak keeps its shape close to Nyquist. A cut widens by 1 / gain, which
    makes boosts and cuts of the same size mirror images. Two channels. */
struct ResonanceFilter
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {}, z2[2] {};
    double frequency = 0.0, q = 0.0, gainDb = 0.0, sampleRate = 0.0;
    bool enabled = false;

    /** Redesigns only when an input changed. A gain of 0 dB disables the filter; enabling it again
        starts from cleared memories. */
    void design (double newFrequency, double newQ, double newGainDb, double newSampleRate) noexcept;

    void reset() noexcept;

    /** In place, with the memories of channel 0 or 1. */
    void process (double* x, int n, int channel) noexcept;

private:
    void computeCoefficients() noexcept;
};
} // namespace twdsp
