#pragma once

namespace twdsp
{
/** Tape mode of the drive: an asymmetric tanh shaper with an even-order bias, a tone low-pass that
    closes as the drive rises, a 30 Hz DC blocker and a makeup gain. */
class TapeDrive
{
public:
    void prepare (double sampleRate) noexcept;

    /** Filter memories to zero and the coefficients to those of no drive. */
    void reset() noexcept;

    /** The drive at the start and at the end of the next block, each 0..1. */
    void setDrive (float start, float end) noexcept;

    /** Both channels in the lanes of SSE2 registers. */
    void process (double* left, double* right, int numSamples) noexcept;

    /** process one channel after the other in plain scalar code: the same result, bit for bit. */
    void processScalar (double* left, double* right, int numSamples) noexcept;

    /** In place of process on a silent input whose filters have died away: the memories go to zero. */
    void idle() noexcept;

    /** The output gain at a drive (0..1) that makes up for the shaper's loss of level. */
    static double makeupFor (double drive) noexcept;

private:
    void computeCoefficients (double drive) noexcept;

    double sampleRate = 48000.0;
    double driveStart = 0.0, driveEnd = 0.0;
    double preGain = 1.0, invPreGain = 1.0, makeup = 1.0;
    double toneCoeff = 0.0;
    double dcCoeff = 0.0;

    struct ChannelState
    {
        double tone = 0.0, dcPrevIn = 0.0, dcOut = 0.0;
    };
    ChannelState channels[2];
};
} // namespace twdsp
