/*
 * Maps the stage amount (0 to 1) onto the tape stage's internal amounts by piecewise-linear
 * interpolation over seven shared knots. place finds the segment and the fraction within it once,
 * and read applies that place to any row of seven values, so every output bends at the same
 * amounts.
 */
#include "dsp/stages/character/NubriaMacroMap.h"

#include <array>
#include <cmath>

namespace twdsp
{
namespace
{
    // The knots rise strictly, so place never divides by zero, and each row holds one value per
    // knot.
    constexpr std::array<double, 7> knots { 0.0, 0.1, 0.35, 0.5, 0.65, 0.8, 1.0 };
    using Row = std::array<double, 7>;

    constexpr Row channelDriveRow { 0, 0.1, 0.28, 0.36, 0.40, 0.425, 0.45 };
    constexpr Row emphasisRow { 0, 0.1, 0.2, 0.275, 0.3, 0.375, 0.375 };
    // Zero up to the 0.8 knot, so hiss rises only over the last segment; an amount of 0.9 gives
    // 0.015.
    constexpr Row hissRow { 0, 0, 0, 0, 0, 0, 0.03 };
    constexpr Row degraderDriveRow { 0, 0.08, 0.1, 0.16, 0.201, 0.25, 0.25 };
    // Equal to the knots, so this curve follows the amount one for one.
    constexpr Row wanderRow { 0, 0.1, 0.35, 0.5, 0.65, 0.8, 1.0 };
    constexpr Row toneLossRow { 0, 0.1, 0.28, 0.35, 0.35, 0.45, 0.45 };
    constexpr Row wearRow { 0, 0.1, 0.2, 0.25, 0.3, 0.35, 0.35 };
    constexpr Row tonePowerRow { 0, 0.1, 0.35, 0.45, 0.45, 0.45, 0.45 };
    constexpr Row wowDepthRow { 0, 0.24, 0.40, 0.40, 0.40, 0.44, 0.44 };

    struct Place
    {
        int segment;
        double fraction;
    };

    Place place (double amount) noexcept
    {
        // The negated test also sends NaN here, to the first knot's values.
        if (! (amount > 0.0))
            return { 0, 0.0 };
        // Segment 5 is the last one read can use, since it reads segment + 1 = 6; a fraction of 1
        // gives each row's last value.
        if (amount >= 1.0)
            return { 5, 1.0 };

        int s = 0;
        // Stops at the first knot not below the amount. Because the amount is below 1 = knots[6],
        // s stays at 5 or lower. For 0.42: s = 2 and the fraction is (0.42 - 0.35) / 0.15 ≈ 0.467.
        while (amount > knots[(size_t) s + 1])
            ++s;
        return { s, (amount - knots[(size_t) s]) / (knots[(size_t) s + 1] - knots[(size_t) s]) };
    }

    double read (const Row& row, Place p) noexcept
    {
        const auto a = row[(size_t) p.segment], b = row[(size_t) p.segment + 1];
        // For channelDriveRow at that place: 0.28 + 0.08 × 0.467 ≈ 0.317.
        return a + (b - a) * p.fraction;
    }
} // namespace

NubriaMacroValues NubriaMacroMap::at (double amount) noexcept
{
    const auto p = place (amount);
    return { read (channelDriveRow, p), read (emphasisRow, p), read (hissRow, p), read (degraderDriveRow, p),
             read (wanderRow, p), read (toneLossRow, p), read (wearRow, p) };
}

double NubriaMacroMap::tonePower (double amount) noexcept
{
    return read (tonePowerRow, place (amount));
}

double NubriaMacroMap::wowDepth (double amount) noexcept
{
    return read (wowDepthRow, place (amount));
}
} // namespace twdsp
