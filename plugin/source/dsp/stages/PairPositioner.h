#pragma once

#include "dsp/stages/SurroundPanner.h"

#include <array>

namespace twdsp
{
/** The engine's own left/right position of one signal on a stereo track: a 20 ms glide toward
    the target, a two-speaker matrix (speakers at -30 and +30 degrees) per block, and a per-sample
    ramp from the previous block's matrix. The linked form keeps correlated channels from
    exceeding the power of two independent ones where they meet. */
class PairPositioner
{
public:
    explicit PairPositioner (bool linkedChannels = false) : linked (linkedChannels) { reset(); }

    /** Back to the centre and the identity. */
    void reset() noexcept;

    void process (double* left, double* right, int numSamples, double targetX, double sampleRate) noexcept;

    double getPosition() const noexcept { return position; }

private:
    using Matrix = std::array<double, SurroundPanner::matrixSize>;

    bool linked;
    double position = 0.0;
    Matrix previous {};
};
} // namespace twdsp
