/*
 * Estimates the Bloom machine's output level in dB as the sum of three interpolated table terms,
 * each driven by f = log2(decay / size). The first is a row over f alone. The second is a row over
 * size, blended across three regimes of f. The third is a bilinear grid over machine rate and
 * damping, also blended across regimes of f but with wider knots. Every calibration index selects
 * the same table set.
 */
#include "dsp/types/bloom/BloomLevelCalibration.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
namespace
{
struct LevelTables
{
    // Entry i sits at f = i / 2 - 5.5, so the 26 entries span f from -5.5 to 7 in half steps.
    double decayRow[26];
    // Per regime, entry j sits at log2(size) = j - 2, so the row covers size 0.25 to 4; the middle
    // entry (size 1) is zero in all three rows.
    double sizeRows[3][5];
    // Rate rows are half an octave apart (24000 Hz is row 4) and damping columns are 0.2 apart.
    double rateDamping[3][7][6]; // [regime][rate 6000 .. 48000 Hz][damping 0 .. 1]
};

// Measured on "BLOOM". The other programs have not been measured and use the same tables.
constexpr LevelTables bloomTables {
    { -6.496, -6.492, -6.481, -6.49, -6.496, -6.496, -6.496, -6.496, -6.496, -6.496, -6.489, -6.456, -6.348,
      -6.109, -5.705, -5.134, -4.416, -3.588, -2.672, -1.716, -0.748, 0.273, 1.55, 2.603, 3.279, 3.28 },
    { { -0.02, -0.016, 0, -0.005, 0.02 }, { -0.064, -0.057, 0, -0.038, -0.007 }, { -0.084, -0.118, 0, -0.075, -0.088 } },
    { { { -7.983, -4.797, -3.804, -3.291, -2.966, -2.737 },
        { -6.607, -3.9, -3.028, -2.558, -2.25, -2.025 },
        { -5.536, -3.149, -2.327, -1.864, -1.551, -1.323 },
        { -4.56, -2.429, -1.641, -1.183, -0.878, -0.66 },
        { -3.689, -1.717, -0.941, -0.493, -0.202, 0 },
        { -2.926, -1.032, -0.266, 0.163, 0.433, 0.613 },
        { -2.209, -0.296, 0.499, 0.955, 1.258, 1.48 } },
      { { -7.952, -4.787, -3.811, -3.312, -3.001, -2.786 },
        { -6.75, -4.015, -3.136, -2.67, -2.369, -2.153 },
        { -5.534, -3.138, -2.334, -1.888, -1.591, -1.376 },
        { -4.54, -2.414, -1.645, -1.204, -0.913, -0.707 },
        { -3.571, -1.639, -0.89, -0.463, -0.188, 0 },
        { -2.871, -0.998, -0.251, 0.162, 0.418, 0.589 },
        { -2.161, -0.264, 0.512, 0.951, 1.238, 1.447 } },
      { { -8.057, -5.2, -4.433, -4.082, -3.884, -3.754 },
        { -6.661, -4.168, -3.475, -3.153, -2.967, -2.846 },
        { -5.089, -2.884, -2.281, -1.997, -1.831, -1.721 },
        { -3.58, -1.752, -1.23, -0.972, -0.821, -0.723 },
        { -2.561, -0.981, -0.486, -0.236, -0.092, 0 },
        { -1.892, -0.345, 0.159, 0.405, 0.544, 0.629 },
        { -1.28, 0.324, 0.863, 1.128, 1.282, 1.383 } } },
};

// The index is clamped to 0..5 before this lookup, so any int finds a table.
constexpr const LevelTables* tablesByIndex[6] { &bloomTables, &bloomTables, &bloomTables, &bloomTables, &bloomTables, &bloomTables };

/** Linear interpolation in a row at a position already clamped to it. */
template <int size>
double interpolate (const double (&row)[size], double position) noexcept
{
    // The min keeps i + 1 inside the row at the last position: for size 26 and position 25, i is
    // 24 and t is 1, which yields row[25].
    const auto i = std::min ((int) position, size - 2);
    const auto t = position - i;
    return row[i] + (row[i + 1] - row[i]) * t;
}

/** Weights of the three regimes at f, with knots low, middle and high. */
void regimeWeights (double f, double low, double middle, double high, double (&w)[3]) noexcept
{
    // The weights always sum to one, and at most two adjacent regimes are nonzero.
    w[0] = w[1] = w[2] = 0.0;
    if (f <= low)
        w[0] = 1.0;
    else if (f >= high)
        w[2] = 1.0;
    else if (f <= middle)
    {
        // With knots -1, 1.25 and 2.9 and f = 0.125, w[1] = 1.125 / 2.25 = 0.5 and w[0] = 0.5.
        w[1] = (f - low) / (middle - low);
        w[0] = 1.0 - w[1];
    }
    else
    {
        w[2] = (f - middle) / (high - middle);
        w[1] = 1.0 - w[2];
    }
}

double bilinear (const double (&grid)[7][6], double ratePosition, double dampingPosition) noexcept
{
    // Capping r at 5 keeps grid[r + 1] within the seven rate rows; position 6 gives r = 5 and tr =
    // 1.
    const auto r = std::min ((int) ratePosition, 5);
    const auto tr = ratePosition - r;
    return interpolate (grid[r], dampingPosition) * (1.0 - tr) + interpolate (grid[r + 1], dampingPosition) * tr;
}
} // namespace

double bloomLevelCalibrationDb (int index, double decay, double size, double machineRate, double damping) noexcept
{
    const auto& t = *tablesByIndex[std::clamp (index, 0, 5)];
    // Decay is floored at 0.001 to keep the logarithm finite; for example, decay 8 and size 1 give
    // f = 3.
    const auto f = std::log2 (std::max (decay, 0.001) / std::clamp (size, 0.25, 4.0));

    // f = 3 maps to position 17, where decayRow holds -3.588.
    const auto part1 = interpolate (t.decayRow, std::clamp (2.0 * (f + 5.5), 0.0, 25.0));

    double w[3];
    // With f = 3, which is above the high knot 2.9, only regime 2 contributes to the size term.
    regimeWeights (f, -1.0, 1.25, 2.9, w);
    // Position is log2(size) + 2, so size 1 lands on each row's zero entry and size 0.5 on entry
    // 1.
    const auto sizePosition = std::clamp (std::log2 (std::max (size, 1e-9)) + 2.0, 0.0, 4.0);
    double part2 = 0.0;
    for (int k = 0; k < 3; ++k)
        if (w[k] > 0.0)
            part2 += w[k] * interpolate (t.sizeRows[k], sizePosition);

    // The rate and damping term reuses w with wider knots at -2, 1.25 and 4.5.
    regimeWeights (f, -2.0, 1.25, 4.5, w);
    // Rate 24000 gives position 4 and rate 6000 gives 0; the floor of 1 only keeps the logarithm
    // finite.
    const auto ratePosition = std::clamp (2.0 * (std::log2 (std::max (machineRate, 1.0) / 24000.0) + 2.0), 0.0, 6.0);
    const auto dampingPosition = std::clamp (5.0 * damping, 0.0, 5.0);
    double part3 = 0.0;
    for (int k = 0; k < 3; ++k)
        if (w[k] > 0.0)
            part3 += w[k] * bilinear (t.rateDamping[k], ratePosition, dampingPosition);

    return part1 + part2 + part3;
}
} // namespace twdsp
