#pragma once

#include "dsp/types/chamber/ChamberTables.h"

#include <cstdint>

namespace twdsp
{
/** Sparse early reflections: list 0 reads the left input into the left output, 1 the left input
    into the right, 2 the right input into the left, 3 the right input into the right. Taps below
    `split` arrive within the first 30 ms (at the set's size). */
struct ChamberEarlyTapSet
{
    static constexpr int maxTaps = 256;

    int delay[chamber::numEnergyLists][maxTaps] {};
    float gain[chamber::numEnergyLists][maxTaps] {};
    int count[chamber::numEnergyLists] {};
    int split[chamber::numEnergyLists] {};
};

/** The diffuse build-up: per input channel, taps that feed the own side (`sameGain`) and the other
    side (`crossGain`), in eight time groups of 32. */
struct ChamberDiffuseTapSet
{
    static constexpr int numTaps = 256;
    static constexpr int numGroups = 8;
    static constexpr int tapsPerGroup = numTaps / numGroups;

    int delay[2][numTaps] {};
    float sameGain[2][numTaps] {};
    float crossGain[2][numTaps] {};
};

/** The envelope of the diffuse taps at one reverberation time, read from the decay table. */
struct ChamberEnvelope
{
    double onsetMs, scaleMs, shape, levelDb, secondLevel, secondDelayMs, fadeInMs;
};

/** Linear-congruential step of the tap generators, and its value as a fraction 0..1. */
constexpr std::uint32_t chamberNextRandom (std::uint32_t v) noexcept { return v * 1664525u + 1013904223u; }
constexpr double chamberFraction (std::uint32_t v) noexcept { return (double) (v >> 8) * (1.0 / 16777216.0); }

/** Two taps per energy bin at seeded random times and signs; delays clamped to 0..maxDelay. */
void buildChamberEarlyTaps (ChamberEarlyTapSet& set, const chamber::EnergyTable& energy, double size, double sampleRate, int maxDelay);

/** The envelope at `t60` (seconds): interpolated between the table's rows in log time, the
    envelope scale times `envelopeScale`. */
ChamberEnvelope chamberEnvelopeFor (const chamber::DecayTable& table, double t60, double envelopeScale);

/** Taps spread over the envelope's span, decaying at `t60`, their same-side energy per channel
    normalised to the envelope's level. Returns the mean time (seconds) of each time group. */
void buildChamberDiffuseTaps (ChamberDiffuseTapSet& set, double (&groupMeanSeconds)[ChamberDiffuseTapSet::numGroups],
                              const ChamberEnvelope& envelope, double size, double t60, double sampleRate, int maxDelay);
} // namespace twdsp
