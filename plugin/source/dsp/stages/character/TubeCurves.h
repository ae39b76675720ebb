#pragma once

#include <array>
#include <cstddef>

namespace twdsp
{
/** The Tube drive's nine transfer curves, from nearly linear (0) to hard limiting (8), each of 257
    points over the input range -0.95..0.95. Built once when the library loads. */
struct TubeCurves
{
    static constexpr int numCurves = 9;
    static constexpr int numPoints = 257;
    static constexpr int pointsBetweenKnots = 32;
    static constexpr int numKnots = 9;

    /** The measured points that every curve passes through: inputs -0.95, -0.7125, ..., 0.95. */
    static const float knots[numCurves][numKnots];

    /** Curve-major: point i of curve c at c * numPoints + i. */
    static const std::array<float, numCurves * numPoints> values;

    static float point (int curve, int index) noexcept { return values[(std::size_t) (curve * numPoints + index)]; }
};
} // namespace twdsp
