#pragma once

namespace twdsp::SurroundPanner
{
constexpr int maxSpeakers = 9;
constexpr int matrixSize = maxSpeakers * maxSpeakers;

/** Entry of a matrix built here: the gain from input channel `in` to output channel `out`. */
constexpr int matrixIndex (int out, int in) noexcept { return out * maxSpeakers + in; }

/** Gains of the one or two speakers next to a direction (degrees). `gains` must be zero on
    entry. With `wrap` the last and first speakers enclose the space behind the listener;
    without it a direction outside the speakers goes to the outermost one. */
void adjacentGains (double azimuthDeg, const float* azimuths, int count, bool wrap, double* gains) noexcept;

/** Moves every input channel toward the point (x, y) in -1..1 (x left to right, y back to
    front) with constant power per input. The identity at the centre. */
void buildMatrix (double x, double y, const float* azimuths, int count, double* matrix) noexcept;

/** As buildMatrix, then each linked pair of columns (mirror speakers) is scaled so that the two
    channels, summed coherently, carry no more power than two independent channels. */
void buildLinkedMatrix (double x, double y, const float* azimuths, const int* partners, int count,
                        double* matrix) noexcept;

/** One step of a 20 ms glide for a block of n samples; lands on the target when close. */
double smoothPosition (double current, double target, int n, double sampleRate) noexcept;
} // namespace twdsp::SurroundPanner
