#pragma once

#include "dsp/common/Lanes.h"

#include <array>
#include <cstddef>

namespace twdsp
{
/** Excess group delay of a helical spring's normalised dispersion law: index i stands for the
    frequency i / 4096 x 95 % of the spring's transition frequency. Built once per process. */
struct SpringDispersionTable
{
    static constexpr int points = 4096;
    static constexpr double span = 0.95;

    std::array<double, points + 1> delay {}; // excess group delay, relative to the low-frequency delay
    std::array<double, points + 1> phase {}; // running integral of the delay over the normalised axis

    SpringDispersionTable();
};

/** The process-wide table; the first call builds it, later calls from any thread read it. */
const SpringDispersionTable& dispersionTable();

/** The dispersion law cut off at a fraction of the transition frequency (tapered to no excess
    delay there), with its running integral, the excess phase. */
class DispersionMap
{
public:
    static constexpr int points = 2048;
    static constexpr int maxSections = 128;

    /** Rebuilds the map for a cut-off of 0.05..0.95 of the transition frequency. */
    void build (double cutoff) noexcept;

    /** Places one allpass section per 2 pi of excess phase for a spring of lengthUnit x amount
        samples whose transition frequency is omega (radians per sample). Writes up to 128 sections
        and returns their number; dcDelayOut receives the chain's group delay at 0 Hz in samples.
        offset (0..0.999) shifts the sections by a fraction of one 2 pi step, so chains designed with
        different offsets interleave. */
    int designChain (double lengthUnit, double amount, double omega, float* a1Out, float* a2Out,
                     double* dcDelayOut, double offset) const noexcept;

    double cutoff() const noexcept { return wc; }
    double totalPhase() const noexcept { return phase[points]; }

    /** Excess delay at a normalised frequency (0 at and above the cut-off). */
    double delayAt (double normalisedFrequency) const noexcept;

private:
    double normalisedFrequencyForPhase (double u) const noexcept;

    double wc = 0.86;
    std::array<double, points + 1> delay {};
    std::array<double, points + 1> phase {};
};

/** Summed group delay in samples of n sections (a1, a2) at w radians per sample. */
double chainGroupDelay (const float* a1, const float* a2, int n, double w) noexcept;

/** A section's pole radius and angle, for its group delay at many frequencies. */
struct AllpassPole
{
    double r = 0.0, theta = 0.0, gain = 0.0;
};

/** The poles of the n sections that have one (r > 0), in order; returns their number. */
int allpassPoles (const float* a1, const float* a2, int n, AllpassPole* out) noexcept;

/** chainGroupDelay from the poles allpassPoles found. */
double chainGroupDelay (const AllpassPole* poles, int n, double w) noexcept;

/** A chain of second-order allpass sections (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2) that
    filters up to eight parallel lanes, as two vectors of four. */
class AllpassChain
{
public:
    using Lanes = lanes::Float4;

    static constexpr int capacity = DispersionMap::maxSections;

    /** Takes min(n, capacity) sections; sections that were already running keep their state so a
        redesign does not click, new ones start silent. */
    void load (int n, const float* a1, const float* a2) noexcept;

    void reset() noexcept;

    /** Zeroes every state value smaller than floor. With denormals flushed, a section's
        cancellations break down near the smallest normal float and can ring there for ever. */
    void clearBelow (float floor) noexcept;

    int sections() const noexcept { return count; }

    /** Lanes 0..3. */
    void process (Lanes& x) noexcept;

    /** Lanes 0..3 in low, 4..7 in high. */
    void process (Lanes& low, Lanes& high) noexcept;

    /** process (low[k], high[k]) of each of four chains, their sections interleaved so that the
        independent recurrences overlap; every lane computes exactly what its own chain computes.
        Runs processFourAvx where the processor has AVX, processFourSse2 otherwise. */
    static void processFour (std::array<AllpassChain, 4>& chains, std::array<Lanes, 4>& low, std::array<Lanes, 4>& high) noexcept;

    static void processFourSse2 (std::array<AllpassChain, 4>& chains, std::array<Lanes, 4>& low, std::array<Lanes, 4>& high) noexcept;

    /** As processFourSse2, with a chain's low and high halves in one AVX vector; only where
        cpu::hasAvx. */
    static void processFourAvx (std::array<AllpassChain, 4>& chains, std::array<Lanes, 4>& low, std::array<Lanes, 4>& high) noexcept;

private:
    // A section's last two inputs and outputs for the low and high lanes. The slot of the sample
    // before last takes the new values, so nothing moves: with the chain's parity p, slot p holds
    // the sample before last and slot p ^ 1 the last one.
    struct SectionState
    {
        Lanes x[2][2], y[2][2]; // [slot][half]
    };

    void processFrom (int first, Lanes& low, Lanes& high) noexcept;

    void step (int i, Lanes& low, Lanes& high) noexcept
    {
        auto& s = state[(std::size_t) i];
        const auto c1 = a1[(std::size_t) i], c2 = a2[(std::size_t) i];
        const auto p = parity, q = parity ^ 1;
        const Lanes y0 = c2 * (low - s.y[p][0]) + c1 * (s.x[q][0] - s.y[q][0]) + s.x[p][0];
        const Lanes y1 = c2 * (high - s.y[p][1]) + c1 * (s.x[q][1] - s.y[q][1]) + s.x[p][1];
        s.x[p][0] = low;
        s.x[p][1] = high;
        s.y[p][0] = y0;
        s.y[p][1] = y1;
        low = y0;
        high = y1;
    }

    std::array<float, capacity> a1 {}, a2 {};
    std::array<SectionState, capacity> state {};
    int count = 0, parity = 0;
};

/** Two allpass chains of their own lengths and coefficients in one vector: lanes 0, 1 run chain 0,
    lanes 2, 3 chain 1; a lane past its chain's last section passes through. Each lane computes
    exactly what an AllpassChain computes for it. */
class AllpassChainPair
{
public:
    using Lanes = AllpassChain::Lanes;

    static constexpr int capacity = AllpassChain::capacity;

    /** As AllpassChain::load, for one of the two chains. */
    void load (int chain, int n, const float* a1, const float* a2) noexcept;

    void reset() noexcept;

    /** As AllpassChain::clearBelow. */
    void clearBelow (float floor) noexcept;

    int sections (int chain) const noexcept { return count[chain]; }

    void process (Lanes& x) noexcept;

    /** Two consecutive samples, first then second: exactly two process calls, with the second
        sample running one section behind the first so that their recurrences overlap. */
    void processTwo (Lanes& first, Lanes& second) noexcept;

private:
    using Mask = lanes::Int4;

    struct SectionState
    {
        Lanes x1, x2, y1, y2;
    };

    std::array<Lanes, capacity> a1 {}, a2 {};
    std::array<Mask, capacity> running {};
    std::array<SectionState, capacity> state {};
    int count[2] {};
    int longest = 0;
};
} // namespace twdsp
