#pragma once

namespace twdsp
{
/** One second-order section's coefficients, normalised so that a0 is 1 (and not read). */
struct FilterCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
};

/** The chain's high-pass and low-pass pair (Butterworth, 12 dB per octave), each open at its end of
    the range, run in direct form I on both channels. */
class HighLowPassFilters
{
public:
    static constexpr float highPassOpenBelow = 15.0f;
    static constexpr float lowPassOpenAbove = 19999.0f;

    static FilterCoefficients highPass (double frequency, double sampleRate) noexcept;
    static FilterCoefficients lowPass (double frequency, double sampleRate) noexcept;

    void setFrequencies (double sampleRate, float highPassHz, float lowPassHz) noexcept;
    /** Both channels in the lanes of SSE2 registers. */
    void process (double* left, double* right, int numSamples) noexcept;
    /** process one channel after the other in plain scalar code: the same result, bit for bit. */
    void processScalar (double* left, double* right, int numSamples) noexcept;
    void reset() noexcept;

    /** True when a silent block passes unchanged: every filter memory is zero. */
    bool isAtRest() const noexcept;

private:
    struct History
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    static double run (const FilterCoefficients& c, History& h, double u) noexcept;
    void runInLanes (double* left, double* right, int numSamples) noexcept;
    /** Clears memories far below anything a float holds, so a dying history comes to rest. */
    void clearTinyHistories() noexcept;

    FilterCoefficients highPassCoefficients, lowPassCoefficients;
    History highPassHistory[2], lowPassHistory[2];
};
} // namespace twdsp
