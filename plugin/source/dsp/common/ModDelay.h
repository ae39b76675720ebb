#pragma once

#include <vector>

namespace twdsp
{
/** Four-voice modulated delay (a chorus) of 11 to 18 ms, mixed with its input by the depth. */
class ModDelay
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Per speaker pair, so that the voices of different pairs start at different phases. */
    void setPhaseOffset (double k) noexcept { phaseOffset = k; }

    /** In place; does nothing before prepare. */
    void process (double* left, double* right, int n, float rateHz, float depth);

    /** Writes the input into the rings and advances the phases without producing output. */
    void write (const double* left, const double* right, int n, float rateHz);

    /** write of n zeros; once the rings hold only zeros, only the phases and the write index move. */
    void writeSilence (int n, float rateHz);

    int getRingSize() const noexcept { return (int) ringLeft.size(); }

private:
    /** The phase steps of one sample, the same for every sample at one rate. */
    struct Increments
    {
        double step[4];
    };
    Increments incrementsFor (float rateHz) const noexcept;
    void advancePhases (const Increments& increments) noexcept;

    double sampleRate = 44100.0;
    std::vector<double> ringLeft, ringRight;
    int mask = 0;
    int writeIndex = 0;
    int zerosBehind = 0; ///< the newest samples in the rings known to be zeros, at most the ring size
    double phases[4] {};
    double phaseOffset = 0.0;
};
} // namespace twdsp
