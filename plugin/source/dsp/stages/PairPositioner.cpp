#include "dsp/stages/PairPositioner.h"

#include <cstddef>

namespace twdsp
{
namespace
{
    constexpr float azimuths[] = { -30.0f, 30.0f };
    constexpr int partners[] = { 1, 0 };

    double at (const std::array<double, SurroundPanner::matrixSize>& m, int out, int in) noexcept
    {
        return m[(std::size_t) SurroundPanner::matrixIndex (out, in)];
    }
} // namespace

void PairPositioner::reset() noexcept
{
    position = 0.0;
    previous.fill (0.0);
    previous[(std::size_t) SurroundPanner::matrixIndex (0, 0)] = 1.0;
    previous[(std::size_t) SurroundPanner::matrixIndex (1, 1)] = 1.0;
}

void PairPositioner::process (double* left, double* right, int numSamples, double targetX, double sampleRate) noexcept
{
    if ((position == 0.0 && targetX == 0.0) || numSamples <= 0)
        return;

    position = SurroundPanner::smoothPosition (position, targetX, numSamples, sampleRate);

    Matrix current {};
    if (linked)
        SurroundPanner::buildLinkedMatrix (position, 0.0, azimuths, partners, 2, current.data());
    else
        SurroundPanner::buildMatrix (position, 0.0, azimuths, 2, current.data());

    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = (double) (i + 1) / numSamples;
        auto gain = [&] (int out, int in) { return at (previous, out, in) + (at (current, out, in) - at (previous, out, in)) * w; };

        const auto l = left[i], r = right[i];
        left[i] = gain (0, 0) * l + gain (0, 1) * r;
        right[i] = gain (1, 0) * l + gain (1, 1) * r;
    }

    previous = current;
}
} // namespace twdsp
