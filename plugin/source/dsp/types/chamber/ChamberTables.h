#pragma once

#include <array>

namespace twdsp
{
/** The Chamber's room: reflection energies of the early field, the late field's envelope per
    reverberation time, and the late network's line and diffuser lengths at size 1. */
namespace chamber
{
constexpr int numLines = 16;
constexpr int numEnergyLists = 4;  // left to left, left to right, right to left, right to right
constexpr int numEnergyBins = 128; // 0.5 ms each
constexpr double energyBinMs = 0.5;

using EnergyTable = std::array<double, numEnergyLists * numEnergyBins>;

/** One row per reference reverberation time: T60 (s), onset (ms), envelope scale (ms), envelope
    shape, level (dB), second component (dB), second delay (ms), fade-in (ms). */
using DecayRow = std::array<double, 8>;
using DecayTable = std::array<DecayRow, 7>;

extern const EnergyTable energyTable;
extern const DecayTable decayTable;

constexpr double lineTimesMs[numLines] { 37.1, 44.9, 52.9, 60.7, 68.3, 77.9, 89.1, 101.9,
                                         41.3, 48.7, 56.3, 64.1, 72.7, 83.3, 95.3, 109.7 };
constexpr double diffuserTimesMs[numLines] { 2.31, 3.07, 3.93, 4.71, 5.53, 6.29, 7.13, 7.97,
                                             2.69, 3.47, 4.31, 5.11, 5.89, 6.71, 7.51, 8.39 };
constexpr float inputSigns[numLines] { 1, -1, 1, 1, -1, 1, -1, -1, 1, 1, -1, 1, -1, -1, 1, -1 };
constexpr float outputSigns[numLines] { 1, 1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, 1, 1 };

constexpr double earlyAllpassMs[3] { 0.13, 0.29, 0.47 };
constexpr double lateAllpassMs[3] { 1.73, 2.87, 4.31 };
constexpr double rightAllpassStretch = 1.13;
} // namespace chamber
} // namespace twdsp
