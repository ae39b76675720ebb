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
    void process (double* left, double* right, int numSamples) noexcept;
    void reset() noexcept;

    /** True when a silent block passes unchanged: every filter memory is zero. */
    bool isAtRest() const noexcept;

private:
    struct History
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    static double run (const FilterCoefficients& c, History& h, double u) noexcept;

    FilterCoefficients highPassCoefficients, lowPassCoefficients;
    History highPassHistory[2], lowPassHistory[2];
};
} // namespace twdsp
