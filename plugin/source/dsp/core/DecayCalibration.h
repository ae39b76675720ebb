#pragma once

#include "dsp/common/ReverbType.h"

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

    constexpr int numCurvePoints = 22; // on internalGrid[1..22]

    /** What the calibration knows of one reverb type: the shortest RT60 it is asked for, and its
        RT60 (seconds) over its internal decay value. */
    struct TypeCurve
    {
        ReverbType type;
        double floorSeconds;
        std::array<double, numCurvePoints> rt60;
    };

    /** A row for every type the algorithm slots play: without one a type would take the RT60 it
        is asked for as its own decay value. */
    inline constexpr std::array<TypeCurve, 5> typeCurves { {
        { ReverbType::chamber, 0.5, { 0.125, 0.125, 0.125, 0.136, 0.142, 0.159, 0.208, 0.29, 0.407, 0.575, 0.789, 1.141, 1.736, 2.462,
                                 3.517, 5.284, 7.778, 11.315, 16.868, 25.281, 38.071, 56.116 } },
        { ReverbType::hall, 0.5, { 0.11, 0.11, 0.111, 0.183, 0.21, 0.244, 0.307, 0.429, 0.621, 0.936, 1.358, 1.996, 3.042, 4.46, 6.385,
                              9.494, 13.93, 20.325, 30.564, 47.273, 75.979, 104.183 } },
        { ReverbType::plate, 0.5, { 0.125, 0.125, 0.141, 0.19, 0.214, 0.247, 0.321, 0.461, 0.689, 1.03, 1.494, 2.186, 3.26, 4.791, 6.874,
                               10.307, 15.001, 21.873, 32.889, 49.216, 73.995, 90.656 } },
        { ReverbType::bloom, 0.5, { 0.214, 0.25, 0.654, 1.296, 1.296, 1.296, 1.296, 1.297, 1.31, 1.612, 2.416, 3.262, 4.82, 6.912, 9.543,
                               13.618, 19.13, 26.505, 37.27, 51.741, 70.33, 93.188 } },
        { ReverbType::spring, 0.5, { 0.08, 0.08, 0.08, 0.08, 0.118, 0.145, 0.21, 0.286, 0.424, 0.642, 0.97, 1.409, 2.194, 3.197, 4.669,
                                6.884, 10.079, 14.801, 22.214, 33.446, 50.49, 56.15 } },
    } };

    /** The type's curve, or null for a type that has none (NUBRIA and Reverse play the core itself). */
    constexpr const TypeCurve* curveFor (ReverbType type) noexcept
    {
        for (const auto& curve : typeCurves)
            if (curve.type == type)
                return &curve;
        return nullptr;
    }

    constexpr bool hasCurve (ReverbType type) noexcept { return curveFor (type) != nullptr; }

    /** Flat index of R[m][d][s][t]. */
    constexpr int tableIndex (int m, int d, int s, int t) { return m * 180 + d * 60 + s * 12 + t; }

    /** The measured RT60 table (seconds), in the nesting of tableIndex. */
    const std::array<double, tableSize>& rt60Table();

    double measuredRt60 (double setting, double size, double diffusion, double modDepth);
    double correctedRt60 (double setting, double size, double diffusion, double modDepth);
    double typeRt60 (ReverbType type, double setting, double size, double diffusion, double modDepth);
    double internalDecayFor (ReverbType type, double rt60);
    double bloomMinimumRt60 (double size);
    double bloomSizeFor (double rt60, double low, double high);
} // namespace DecayCalibration

using DecayCalibration::correctedRt60;
using DecayCalibration::typeRt60;
} // namespace twdsp
