/*
 * Turns a setting, size, diffusion and modulation depth into an RT60 by interpolating the logs of
 * the measured table between grid points. The result then passes through three steps: measuredRt60
 * interpolates, correctedRt60 bends the lowest values toward 0.5 s, and typeRt60 bends the short
 * end of a typed curve down to the type's floor. internalDecayFor inverts a type's RT60 curve onto
 * internalGrid. bloomMinimumRt60 and bloomSizeFor relate the bloom curve's first points to size.
 * Only the constant grids and table are shared.
 */
#include "dsp/core/DecayCalibration.h"

#include <algorithm>
#include <cmath>

namespace twdsp::DecayCalibration
{
namespace
{
    // Returns the index i of the interval [grid[i], grid[i + 1]] that holds value, capped at N - 2
    // so i + 1 stays in range. For example, 0.5 on settingGrid gives 2, the interval 0.35 to 0.6.
    template <size_t N>
    int intervalOf (const std::array<double, N>& grid, double value)
    {
        int i = 0;
        while (i < (int) N - 2 && value > grid[(size_t) i + 1])
            ++i;
        return i;
    }

    double lerp (double a, double b, double t) { return a + (b - a) * t; }
} // namespace

double measuredRt60 (double setting, double size, double diffusion, double modDepth)
{
    const double T = std::clamp (setting, settingGrid.front(), settingGrid.back());
    const double s = std::clamp (size, sizeGrid.front(), sizeGrid.back());
    const double d = std::clamp (diffusion, 0.0, 1.0);
    const double m = std::clamp (modDepth, 0.0, 1.0);
    const int t = intervalOf (settingGrid, T), j = intervalOf (sizeGrid, s), k = intervalOf (diffusionGrid, d), l = intervalOf (modDepthGrid, m);

    // The setting fraction is taken on a log scale. Setting 0.5 gives log(0.5 / 0.35) / log(0.6 /
    // 0.35), about 0.66.
    const double fT = std::log (T / settingGrid[(size_t) t]) / std::log (settingGrid[(size_t) t + 1] / settingGrid[(size_t) t]);
    const double fS = (s - sizeGrid[(size_t) j]) / (sizeGrid[(size_t) j + 1] - sizeGrid[(size_t) j]);
    const double fD = (d - diffusionGrid[(size_t) k]) / (diffusionGrid[(size_t) k + 1] - diffusionGrid[(size_t) k]);
    const double fM = (m - modDepthGrid[(size_t) l]) / (modDepthGrid[(size_t) l + 1] - modDepthGrid[(size_t) l]);

    const auto& table = rt60Table();
    // Entries are floored at 0.001 before the log, so zero or negative entries still give a finite
    // value.
    auto logValue = [&] (int mi, int di, int si, int ti) { return std::log (std::max (table[(size_t) tableIndex (mi, di, si, ti)], 0.001)); };
    auto corner = [&] (int mi, int di) {
        return lerp (lerp (logValue (mi, di, j, t), logValue (mi, di, j, t + 1), fT),
                     lerp (logValue (mi, di, j + 1, t), logValue (mi, di, j + 1, t + 1), fT), fS);
    };
    // Linear blending of logs across the four axes amounts to geometric interpolation of the
    // RT60s.
    double result = std::exp (lerp (lerp (corner (l, k), corner (l, k + 1), fD), lerp (corner (l + 1, k), corner (l + 1, k + 1), fD), fM));
    // Past the last grid setting the value grows in proportion to the setting: 80 doubles the
    // value at 40.
    if (setting > settingGrid.back())
        result *= setting / settingGrid.back();
    return result;
}

double correctedRt60 (double setting, double size, double diffusion, double modDepth)
{
    const double a = measuredRt60 (setting, size, diffusion, modDepth);
    const double e = measuredRt60 (settingGrid.front(), size, diffusion, modDepth);
    // A correction applies only when the shortest setting's RT60 e lies between 0.4 and 0.6 s.
    if (std::abs (2.0 * e - 1.0) > 0.2)
        return a;
    const double f = 2.0 * std::max (0.5, e);
    if (a >= f)
        return a;
    // g runs from 1 at a = e to 0 at a = f, so e maps to exactly 0.5 and f is left unchanged. With
    // e = 0.45 and f = 1.0, a = 0.45 returns 0.5.
    const double g = std::clamp (std::log (f / std::max (a, 1e-6)) / std::log (f / e), 0.0, 1.0);
    return a * std::pow (0.5 / e, g);
}

double typeRt60 (ReverbType type, double setting, double size, double diffusion, double modDepth)
{
    const double result = correctedRt60 (setting, size, diffusion, modDepth);
    const auto* curve = curveFor (type);
    if (curve == nullptr)
        return result;

    const double shortest = correctedRt60 (settingGrid.front(), size, diffusion, modDepth);
    const double e = 1.3 * shortest;
    const double F = curve->floorSeconds;
    if (F >= e)
        return result;

    /** The setting h at which the corrected RT60 reaches e. */
    double h = settingGrid.back();
    // g tracks the largest RT60 seen so far and l the previous grid setting. h is then found by
    // log-log interpolation inside the first interval that reaches e.
    double g = shortest, l = settingGrid.front();
    for (size_t i = 1; i < settingGrid.size(); ++i)
    {
        const double m = settingGrid[i];
        const double o = correctedRt60 (m, size, diffusion, modDepth);
        if (o >= e && o > 1.000001 * g)
        {
            h = std::clamp (l * std::pow (m / l, std::log (e / g) / std::log (o / g)), settingGrid.front(), settingGrid.back());
            break;
        }
        g = std::max (g, o);
        l = m;
    }

    if (setting >= h || h <= settingGrid.front())
        return result;
    // A power law running from F at the first grid setting to e at h. Setting the first grid value
    // gives e · (F / e) = F.
    return e * std::pow (std::max (setting, settingGrid.front()) / h, std::log (e / F) / std::log (h / settingGrid.front()));
}

double internalDecayFor (ReverbType type, double rt60)
{
    const auto* curve = curveFor (type);
    if (curve == nullptr)
        return rt60;
    const auto& c = curve->rt60; // c[i - 1] belongs to internalGrid[i]
    auto at = [&c] (int i) { return c[(size_t) i - 1]; };
    // Values at or below the curve's first point map to internalGrid[1], 0.01.
    if (rt60 <= at (1))
        return internalGrid[1];
    for (int i = 1; i <= 21; ++i)
    {
        if (rt60 > at (i + 1))
            continue;
        // A flat segment returns its lower grid value, which avoids dividing by log(1).
        if (at (i + 1) <= 1.000001 * at (i))
            return internalGrid[(size_t) i];
        // Log-log interpolation. For hall at 1.0 s, the points 0.936 and 1.358 give 0.75 · (1.1 /
        // 0.75)^0.178, about 0.80.
        return internalGrid[(size_t) i] * std::pow (internalGrid[(size_t) i + 1] / internalGrid[(size_t) i], std::log (rt60 / at (i)) / std::log (at (i + 1) / at (i)));
    }
    // Beyond the curve's last point the result scales linearly from internal value 80.
    return rt60 * internalGrid.back() / std::max (at (22), 0.001);
}

double bloomMinimumRt60 (double size)
{
    const auto& c = curveFor (ReverbType::bloom)->rt60;
    if (size >= 1.0)
        return size * c[3]; // the curve at internal value 0.1
    /** Curve points at internal values 0.01, 0.02, 0.05, 0.1 stand at these sizes. */
    constexpr double positions[4] { 0.1, 0.2, 0.5, 1.0 };
    const double s = std::max (size, 0.001);
    int segment = 0;
    // Sizes below 0.1 stay in segment 0 and extrapolate along it.
    while (segment < 2 && positions[segment + 1] < s)
        ++segment;
    const double x0 = positions[segment], x1 = positions[segment + 1];
    const double y0 = c[(size_t) segment], y1 = c[(size_t) segment + 1];
    // At size 0.2 the exponent is 1, giving c[1] = 0.25.
    return y0 * std::pow (y1 / y0, std::log (s / x0) / std::log (x1 / x0));
}

double bloomSizeFor (double rt60, double low, double high)
{
    for (int step = 0; step < 40; ++step)
    {
        // Bisects geometrically for 40 steps. low stays where the bloom minimum is below rt60,
        // which holds because that curve rises with size.
        const double mid = std::sqrt (low * high);
        if (rt60 > bloomMinimumRt60 (mid))
            low = mid;
        else
            high = mid;
    }
    return std::sqrt (low * high);
}
} // namespace twdsp::DecayCalibration
