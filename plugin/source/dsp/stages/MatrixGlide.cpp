/*
 * Resets the step grid and moves it past each played chunk; beginChunk calls passChunk first, so
 * offset 0 afterwards means a new step starts into current.
 */
#include "dsp/stages/MatrixGlide.h"

namespace twdsp
{
void MatrixGlide::reset() noexcept
{
    x = y = 0.0;
    previous.fill (0.0);
    for (int i = 0; i < SurroundPanner::maxSpeakers; ++i)
        previous[(std::size_t) SurroundPanner::matrixIndex (i, i)] = 1.0;
    current = next = previous;
    previousCentred = currentCentred = nextCentred = true;
    offset = firstLength = chunkLength = 0;
}

void MatrixGlide::passChunk() noexcept
{
    // The last chunk crossed a step boundary: e.g. offset 400 and a chunk of 200 played 112
    // samples, then 88 into the next step.
    if (firstLength < chunkLength)
    {
        previous = current;
        previousCentred = currentCentred;
        current = next;
        currentCentred = nextCentred;
        offset = chunkLength - firstLength;
        return;
    }

    offset += chunkLength;
    if (offset == stepLength)
    {
        previous = current;
        previousCentred = currentCentred;
        offset = 0;
    }
}
} // namespace twdsp
