#pragma once

#include <array>

namespace twdsp
{
/** Turns an expanse setting into the RT60 that the NUBRIA core produces (a measured table over
    setting, size, diffusion and modulation depth), corrects the shortest settings so that the
    scale starts at 0.5 s, and maps RT60s onto each algorithm type's own decay value. */
namespace DecayCalibration
{
    inline constexpr std::array<double, 12> settingGrid { 0.1, 0.2, 0.35, 0.6, 1.0, 1.7, 2.8, 4.7, 8.0, 13.0, 22.0, 40.0 };
    inline constexpr std::array<double, 5> sizeGrid { 0.5, 1.0, 2.0, 3.5, 5.0 };
    inline constexpr std::array<double, 3> diffusionGrid { 0.0, 0.5, 1.0 };
    inline constexpr std::array<double, 4> modDepthGrid { 0.0, 0.25, 0.5, 1.0 };
    inline constexpr std::array<double, 23> internalGrid { 0, 0.01, 0.02, 0.05, 0.1, 0.12, 0.15, 0.22, 0.33, 0.5, 0.75, 1.1,
                                                           1.6, 2.4, 3.5, 5, 7.5, 11, 16, 24, 36, 54, 80 };
    constexpr int tableSize = 720;

    /** Flat index of R[m][d][s][t]. */
    constexpr int tableIndex (int m, int d, int s, int t) { return m * 180 + d * 60 + s * 12 + t; }

    /** The measured RT60 table (seconds), in the nesting of tableIndex. */
    const std::array<double, tableSize>& rt60Table();

    double measuredRt60 (double setting, double size, double diffusion, double modDepth);
    double correctedRt60 (double setting, double size, double diffusion, double modDepth);
    double typeRt60 (int type, double setting, double size, double diffusion, double modDepth);
    double internalDecayFor (int type, double rt60);
    double bloomMinimumRt60 (double size);
    double bloomSizeFor (double rt60, double low, double high);
} // namespace DecayCalibration

using DecayCalibration::correctedRt60;
using DecayCalibration::typeRt60;
} // namespace twdsp
