#pragma once

namespace twdsp
{
/** First-order tilt around 1 kHz: a positive tilt lifts the highs and lowers the lows by the
    same amount, a negative one the reverse. */
class TiltEq
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Tilt in dB, clamped to -12..12; half of it lands on each side of the pivot. */
    void setTilt (float dB);

    /** Both channels in the lanes of an SSE2 register. */
    void process (double* left, double* right, int n);
    /** process one channel after the other in plain scalar code: the same result, bit for bit. */
    void processScalar (double* left, double* right, int n);

    /** True when a silent block passes unchanged: the low-pass memories are zero. */
    bool isAtRest() const noexcept { return lowPass[0] == 0.0 && lowPass[1] == 0.0; }

private:
    double coefficient = 0.0;
    double lowGain = 1.0, highGain = 1.0;
    double lowPass[2] {};
};
} // namespace twdsp
