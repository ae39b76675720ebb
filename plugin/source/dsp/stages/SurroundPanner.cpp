/*
 * Builds channel matrices that move each input toward a position (x, y) among speakers at given
 * azimuths. adjacentGains crossfades the two speakers around an angle at constant power;
 * buildMatrix blends each input between staying put and that pair by distance, normalising each
 * column; buildLinkedMatrix then limits the power of partnered inputs played together.
 * smoothPosition glides a coordinate with a 20 ms one-pole.
 */
#include "dsp/stages/SurroundPanner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace twdsp::SurroundPanner
{
namespace
{
    constexpr double halfPi = std::numbers::pi / 2.0;
}

void adjacentGains (double azimuthDeg, const float* azimuths, int count, bool wrap, double* gains) noexcept
{
    if (count <= 0)
        return;

    count = std::min (count, maxSpeakers);

    // Insertion sort: stable, and std::stable_sort may allocate.
    std::array<int, maxSpeakers> order {};
    for (int i = 0; i < count; ++i)
    {
        int j = i;
        for (; j > 0 && azimuths[order[(size_t) j - 1]] > azimuths[i]; --j)
            order[(size_t) j] = order[(size_t) j - 1];
        order[(size_t) j] = i;
    }

    const int first = order[0];
    const int last = order[(size_t) count - 1];

    // Without wrap, angles beyond the outermost speakers go wholly to that speaker.
    if (! wrap)
    {
        if (azimuthDeg <= azimuths[first])
        {
            gains[first] = 1.0;
            return;
        }

        if (azimuthDeg >= azimuths[last])
        {
            gains[last] = 1.0;
            return;
        }
    }

    // With wrap, the last pair closes the circle from the highest azimuth to the lowest plus 360.
    const int pairs = wrap ? count : count - 1;

    for (int p = 0; p < pairs; ++p)
    {
        const int lower = order[(size_t) p];
        const bool closing = p + 1 == count;
        const int upper = closing ? first : order[(size_t) p + 1];

        const double upperAzimuth = azimuths[upper] + (closing ? 360.0 : 0.0);
        const double span = upperAzimuth - azimuths[lower];
        double offset = azimuthDeg - azimuths[lower];
        if (offset < 0.0)
            offset += 360.0;

        // The first pair whose span holds the angle takes it: speakers at -30 and 30 and an angle
        // of 0 give t = 0.5 and about 0.707 each. Other gains stay as the caller set them.
        if (span >= offset)
        {
            const double t = span <= 0.0 ? 0.0 : offset / span;
            gains[lower] = std::cos (t * halfPi);
            gains[upper] = std::sin (t * halfPi);
            return;
        }
    }
}

void buildMatrix (double x, double y, const float* azimuths, int count, double* matrix) noexcept
{
    count = std::clamp (count, 0, maxSpeakers);

    std::fill (matrix, matrix + matrixSize, 0.0);
    for (int i = 0; i < count; ++i)
        matrix[matrixIndex (i, i)] = 1.0;

    // A speaker beyond ±90 degrees makes the layout a circle in which y counts; a front-only
    // layout pans on x alone.
    const bool wrap = std::any_of (azimuths, azimuths + count, [] (float az) { return std::abs (az) > 90.0f; });
    if (! wrap)
        y = 0.0;

    const double distance = std::min (1.0, std::hypot (x, y));
    if (distance <= 0.0 || count < 2)
        return;

    std::array<double, maxSpeakers> gains {};
    // atan2 (x, y) measures from straight ahead toward +x: x = 1, y = 0 is 90 degrees.
    adjacentGains (std::atan2 (x, y) * 180.0 / std::numbers::pi, azimuths, count, wrap, gains.data());

    const double keep = std::cos (distance * halfPi);
    const double send = std::sin (distance * halfPi);

    for (int in = 0; in < count; ++in)
    {
        std::array<double, maxSpeakers> column {};
        double power = 0.0;

        for (int out = 0; out < count; ++out)
        {
            // E.g. stereo at x = 0.5: keep = send ≈ 0.707 and all of send goes right, so the left
            // input's column [0.707, 0.707] already has power 1 while the right's [0, 1.414] is
            // scaled to [0, 1].
            column[(size_t) out] = send * gains[(size_t) out] + (out == in ? keep : 0.0);
            power += column[(size_t) out] * column[(size_t) out];
        }

        if (power <= 0.0)
            continue;

        const double norm = 1.0 / std::sqrt (power);
        for (int out = 0; out < count; ++out)
            matrix[matrixIndex (out, in)] = column[(size_t) out] * norm;
    }
}

void buildLinkedMatrix (double x, double y, const float* azimuths, const int* partners, int count,
                        double* matrix) noexcept
{
    buildMatrix (x, y, azimuths, count, matrix);
    count = std::clamp (count, 0, maxSpeakers);

    for (int i = 0; i < count; ++i)
    {
        const int p = partners[i];
        if (p <= i || p >= count)
            continue;

        double sum = 0.0;
        for (int out = 0; out < count; ++out)
        {
            const double coherent = matrix[matrixIndex (out, i)] + matrix[matrixIndex (out, p)];
            sum += coherent * coherent;
        }

        // sum is the power of one signal fed to both inputs; above the 2 of two independent ones,
        // both columns are scaled to bring it to 2.
        if (sum > 2.0)
        {
            const double scale = std::sqrt (2.0 / sum);
            for (int out = 0; out < count; ++out)
            {
                matrix[matrixIndex (out, i)] *= scale;
                matrix[matrixIndex (out, p)] *= scale;
            }
        }
    }
}

double smoothPosition (double current, double target, int n, double sampleRate) noexcept
{
    current += (1.0 - std::exp (-n / (0.02 * sampleRate))) * (target - current);
    // Snapping within 1e-4 lets the position reach the target exactly, so a return to 0 can count
    // as centred.
    return std::abs (target - current) < 1e-4 ? target : current;
}
} // namespace twdsp::SurroundPanner
