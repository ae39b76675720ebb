#pragma once

#include "dsp/stages/MatrixGlide.h"

namespace twdsp
{
/** The engine's own left/right position of one signal on a stereo track: a 20 ms glide toward
    the target and a two-speaker matrix (speakers at -30 and +30 degrees) on the glide's fixed
    grid of steps, each sample's gains ramping from the previous step's matrix. The linked form
    keeps correlated channels from exceeding the power of two independent ones where they meet. */
class PairPositioner
{
public:
    explicit PairPositioner (bool linkedChannels = false) : linked (linkedChannels) {}

    /** Back to the centre and the identity. */
    void reset() noexcept { glide.reset(); }

    /** A chunk of at most MatrixGlide::stepLength samples. */
    void process (double* left, double* right, int numSamples, double targetX, double sampleRate) noexcept;

    double getPosition() const noexcept { return glide.getX(); }

private:
    bool linked;
    MatrixGlide glide;
};
} // namespace twdsp
