/*
 * Builds the nine tube transfer curves. Each row of knots holds nine measured outputs, and
 * buildTable fills 257 points per curve with cubic Hermite pieces, 32 points per knot interval.
 * knotSlopes chooses the slopes so that no piece overshoots its two knots. values is filled by
 * buildTable during static initialisation from the constant knots above it.
 */
#include "dsp/stages/character/TubeCurves.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
// Row c is curve c; entry k is the output at input -0.95 + 0.2375 * k.
const float TubeCurves::knots[numCurves][numKnots] = {
    { -0.711479f, -0.554957f, -0.386336f, -0.208815f, -0.0238571f, 0.167258f, 0.363248f, 0.562133f, 0.759667f },
    { -0.66708f, -0.535526f, -0.381171f, -0.210217f, -0.0265638f, 0.166638f, 0.36579f, 0.556912f, 0.694258f },
    { -0.55704f, -0.478641f, -0.353018f, -0.193572f, -0.0112237f, 0.185977f, 0.380942f, 0.494373f, 0.537384f },
    { -0.388971f, -0.382327f, -0.317453f, -0.182236f, -0.0026226f, 0.19915f, 0.334964f, 0.370169f, 0.383825f },
    { -0.254103f, -0.260852f, -0.257667f, -0.175701f, -0.00390698f, 0.190456f, 0.244771f, 0.256969f, 0.262197f },
    { -0.167005f, -0.171441f, -0.175991f, -0.156992f, -0.00505536f, 0.150023f, 0.168946f, 0.174068f, 0.173996f },
    { -0.109118f, -0.112017f, -0.114988f, -0.117113f, -0.00403003f, 0.107217f, 0.115456f, 0.114529f, 0.112013f },
    { -0.0711141f, -0.0730031f, -0.0749394f, -0.0771205f, -0.00278695f, 0.0742572f, 0.0759967f, 0.0740343f,
      0.0724081f },
    { -0.0462869f, -0.0475171f, -0.0487758f, -0.0501959f, -0.0017235f, 0.0505525f, 0.0492198f, 0.0479462f,
      0.0468935f },
};

namespace
{
    // Shape-preserving cubic (Fritsch-Butland slopes): no overshoot between two knots, each piece
    // monotone, flat at a local extremum of the knots.
    std::array<double, TubeCurves::numKnots> knotSlopes (const float* y)
    {
        constexpr int n = TubeCurves::numKnots;
        std::array<double, n - 1> secant {};
        for (int k = 0; k < n - 1; ++k)
            secant[(size_t) k] = (double) y[k + 1] - (double) y[k];

        std::array<double, n> slope {};
        // Each interior slope is 2ab / (a + b) of the two neighbouring secants: zero where they
        // differ in sign or one is flat, and never more than twice the smaller. Secants 0.2 and
        // 0.05 give 0.08.
        for (int k = 1; k < n - 1; ++k)
        {
            const auto a = secant[(size_t) k - 1], b = secant[(size_t) k];
            slope[(size_t) k] = a * b <= 0.0 ? 0.0 : 2.0 * a * b / (a + b);
        }

        // Ends: the three-point estimate, kept within the first (last) segment's direction.
        auto endSlope = [] (double near, double far) {
            // Three-point estimate from the end secant and the next one in. It becomes zero if it
            // points against the end segment, and is capped at three times that secant where the
            // secants turn. Near 0.15 and far 0.19 give 0.13.
            const auto s = (3.0 * near - far) / 2.0;
            if (s * near <= 0.0)
                return 0.0;
            if (near * far <= 0.0 && std::abs (s) > std::abs (3.0 * near))
                return 3.0 * near;
            return s;
        };
        slope[0] = endSlope (secant[0], secant[1]);
        // The last end takes the last secant as near and the one before it as far.
        slope[n - 1] = endSlope (secant[n - 2], secant[n - 3]);
        return slope;
    }

    std::array<float, TubeCurves::numCurves * TubeCurves::numPoints> buildTable()
    {
        std::array<float, TubeCurves::numCurves * TubeCurves::numPoints> table {};

        for (int c = 0; c < TubeCurves::numCurves; ++c)
        {
            const auto* y = TubeCurves::knots[c];
            // Slopes are per unit knot spacing, matching t running 0..1 across each interval.
            const auto m = knotSlopes (y); // per knot interval (unit spacing)
            auto* out = table.data() + c * TubeCurves::numPoints;

            for (int k = 0; k < TubeCurves::numKnots - 1; ++k)
            {
                // Each interval starts exactly on its knot; its 31 inner points come from the
                // Hermite basis.
                out[k * TubeCurves::pointsBetweenKnots] = y[k];

                for (int j = 1; j < TubeCurves::pointsBetweenKnots; ++j)
                {
                    // t = j / 32; at t = 0.5 the value is the mean of the two knots plus (m[k] -
                    // m[k + 1]) / 8.
                    const auto t = (double) j / TubeCurves::pointsBetweenKnots;
                    const auto t2 = t * t, t3 = t2 * t;
                    const auto v = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * m[(size_t) k]
                                   + (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * m[(size_t) k + 1];
                    out[k * TubeCurves::pointsBetweenKnots + j] = (float) v;
                }
            }
            // Eight intervals of 32 points fill indices 0..255; index 256 takes the last knot.
            out[TubeCurves::numPoints - 1] = y[TubeCurves::numKnots - 1];
        }
        return table;
    }
} // namespace

const std::array<float, TubeCurves::numCurves * TubeCurves::numPoints> TubeCurves::values = buildTable();
} // namespace twdsp
