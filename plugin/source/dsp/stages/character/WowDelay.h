#pragma once

#include "dsp/common/Lanes.h"
#include "dsp/common/LastResult.h"
#include "dsp/common/Xorshift32.h"

#include <cstdint>
#include <vector>

namespace twdsp
{
/** Tape wow: a short stereo delay whose time swings with three slow sines and a random wander per
    channel. */
class WowDelay
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    /** The pair's LFO start angles (radians) and noise seed. */
    void setDecorrelation (double angle1, double angle2, double angle3, std::uint32_t seed) noexcept;

    /** Set before each process: depth 0..1, rate in Hz, random amount 0..4. */
    void setControls (double depth, double rateHz, double randomAmount) noexcept;

    void process (double* left, double* right, int numSamples) noexcept;

    /** What process does on a silent input once the ring holds only silence, without the output:
        the oscillators and the wander move on exactly, the ring keeps its silence. With
        wandersMoved, another stage's idle has moved the wanders (wandersToMove) on already. */
    void idle (int numSamples, bool wandersMoved = false) noexcept;

    /** Both channels' random wanders, one per lane of a register. */
    struct Wanders
    {
        lanes::Double2 w1 {}, w2 {};
        Xorshift32 noiseLeft, noiseRight;

        [[gnu::always_inline]] lanes::Double2 next() noexcept
        {
            const lanes::Double2 u { noiseLeft.uniform(), noiseRight.uniform() };
            w1 = ((u - 0.5) * 2e-4 + w1) * 0.999;
            w2 = (w2 + w1) * 0.9999;
            return w2;
        }
    };

    /** The wanders an idle moves on, for another resting stage to step in its own loop, whose
        chain of dependent steps then overlaps theirs; nullptr when an idle leaves them. */
    Wanders* wandersToMove() noexcept { return depth >= 1e-6 && length > 0 ? &wanders : nullptr; }

    /** The shortest read delay: the read never reaches the slot written longest ago. */
    static constexpr double minimumDelay = 1.0;

private:
    /** The left ring at lane 0's delay and the right ring at lane 1's, after this sample's write. */
    lanes::Double2 read (lanes::Double2 delay) const noexcept;
    void computeIncrements (double (&increment)[3]) const noexcept;

    double depth = 0.0;
    double rate = 0.1;
    double randomAmount = 1.0;
    double sampleRate = 44100.0;
    int length = 0;
    std::vector<double> ringLeft, ringRight;
    int writePos = 0;
    double phase[3] = {};
    /** The oscillators' steps per sample, for the rate and sample rate they were worked out for. */
    double sinInc[3] = {}, cosInc[3] = {};
    LastArguments<double, double> rateSet;
    Wanders wanders;
    double pairAngle[3] = {};
    std::uint32_t pairSeed = 0;
};
} // namespace twdsp
