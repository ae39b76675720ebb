/*
 * Pans a stereo pair along x between speakers at ±30 degrees: the glide starts any steps the chunk
 * enters, then each sample is mixed through gains ramped between step matrices.
 */
#include "dsp/stages/PairPositioner.h"

namespace twdsp
{
namespace
{
    constexpr float azimuths[] = { -30.0f, 30.0f };
    constexpr int partners[] = { 1, 0 };
} // namespace

void PairPositioner::process (double* left, double* right, int numSamples, double targetX, double sampleRate) noexcept
{
    if (numSamples <= 0)
        return;

    glide.beginChunk (numSamples, targetX, 0.0, sampleRate, [this] (double x, double, double* matrix) {
        if (linked)
            SurroundPanner::buildLinkedMatrix (x, 0.0, azimuths, partners, 2, matrix);
        else
            SurroundPanner::buildMatrix (x, 0.0, azimuths, 2, matrix);
    });

    // At the centre every matrix is the identity, so a chunk that never leaves it keeps its
    // samples as they are.
    if (! glide.movesNothing())
    {
        for (const auto& segment : glide.segments())
        {
            for (int i = segment.begin; i < segment.end; ++i)
            {
                const auto w = segment.weight (i);
                const auto l = left[i], r = right[i];
                left[i] = segment.gain (0, 0, w) * l + segment.gain (0, 1, w) * r;
                right[i] = segment.gain (1, 0, w) * l + segment.gain (1, 1, w) * r;
            }
        }
    }
}
} // namespace twdsp
