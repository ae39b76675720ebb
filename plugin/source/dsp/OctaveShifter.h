/*
 * Keeps the octave shifter's interface: per-channel detune and seeds, gains and synthesis flags,
 * and a process call that writes silence.
 */
#pragma once

#include <cstdint>

namespace twdsp
{
/** Stand-in for the shimmer's octave shifter: produces silence. */
class OctaveShifter
{
public:
    void prepare (double rate) { sampleRate = rate; reset(); }
    void reset() {}

    // "& 1" maps any channel index to slot 0 or 1: channel 2 goes to 0 and channel 3 to 1.
    void setDetuneRotation (int channel, double radians) { detune[channel & 1] = radians; }
    void setSeed (int channel, std::uint32_t value) { seed[channel & 1] = value; }

    // Writes zeros to both outputs for n samples, whatever the inputs, gains or flags.
    void process (const double*, const double*, double* outLeft, double* outRight, int n)
    {
        for (int i = 0; i < n; ++i)
            outLeft[i] = outRight[i] = 0.0;
    }

    float ascendGain = 0.0f;
    float descendGain = 0.0f;
    bool synthesizeUp = true;
    bool synthesizeDown = true;

private:
    double sampleRate = 44100.0;
    double detune[2] {};
    std::uint32_t seed[2] {};
};
} // namespace twdsp
