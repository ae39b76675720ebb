#pragma once

#include "dsp/stages/SurroundPanner.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace twdsp
{
/** A position and its channel matrix as they move on a fixed grid of steps, whatever the chunks
    they are played in: at the start of each step the position glides one step's worth toward its
    target and the matrix is built for it, and within the step every sample's gain ramps linearly
    from the previous step's matrix. So a gliding position sounds the same however the host cuts
    its blocks. A chunk spans at most two steps: the end of one and the start of the next. */
class MatrixGlide
{
public:
    using Matrix = std::array<double, SurroundPanner::matrixSize>;

    static constexpr int stepLength = 512;

    /** Samples j of a chunk from `begin` to `end` ramp from `from` to `to` with the weight
        (base + j + 1) / stepLength. */
    struct Segment
    {
        int begin, end, base;
        const Matrix* from;
        const Matrix* to;

        double weight (int j) const noexcept { return (double) (base + j + 1) / stepLength; }
        double gain (int out, int in, double w) const noexcept
        {
            const auto index = (std::size_t) SurroundPanner::matrixIndex (out, in);
            const double a = (*from)[index];
            return a + ((*to)[index] - a) * w;
        }
    };

    MatrixGlide() { reset(); }

    /** At the centre with the identity, at a step's start. */
    void reset() noexcept;

    /** Before a chunk of n (1..stepLength) samples: moves the grid past the previous chunk, then
        starts the steps this one enters, gliding toward (targetX, targetY) and building each
        step's matrix with build (x, y, matrix). */
    template <typename Build>
    void beginChunk (int n, double targetX, double targetY, double sampleRate, Build&& build) noexcept
    {
        passChunk();
        if (offset == 0)
            startStep (current, currentCentred, targetX, targetY, sampleRate, build);

        firstLength = std::min (n, stepLength - offset);
        chunkLength = n;
        if (firstLength < n)
            startStep (next, nextCentred, targetX, targetY, sampleRate, build);
    }

    /** The chunk's one or two segments (the second empty when the chunk stays in one step). */
    std::array<Segment, 2> segments() const noexcept
    {
        return { Segment { 0, firstLength, offset, &previous, &current },
                 Segment { firstLength, chunkLength, -firstLength, &current, &next } };
    }

    /** Whether the chunk begun keeps every channel where it is: all its matrices are the centre's. */
    bool movesNothing() const noexcept
    {
        return previousCentred && currentCentred && (firstLength == chunkLength || nextCentred);
    }

    double getX() const noexcept { return x; }
    double getY() const noexcept { return y; }

private:
    void passChunk() noexcept;

    template <typename Build>
    void startStep (Matrix& matrix, bool& centred, double targetX, double targetY, double sampleRate,
                    Build& build) noexcept
    {
        x = SurroundPanner::smoothPosition (x, targetX, stepLength, sampleRate);
        y = SurroundPanner::smoothPosition (y, targetY, stepLength, sampleRate);
        build (x, y, matrix.data());
        centred = x == 0.0 && y == 0.0;
    }

    double x = 0.0, y = 0.0;
    Matrix previous {}, current {}, next {};
    bool previousCentred = true, currentCentred = true, nextCentred = true;
    int offset = 0; // samples of the current step already played
    int firstLength = 0, chunkLength = 0;
};
} // namespace twdsp
