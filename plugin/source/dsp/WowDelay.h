#pragma once

#include <cstdint>

namespace twdsp
{
/** Stand-in for the wow delay: passes the signal through. */
class WowDelay
{
public:
    void prepare (double rate) { sampleRate = rate; reset(); }
    void reset() {}
    void setDecorrelation (double, double, double, std::uint32_t) {}
    void setControls (double, double, double) {}
    void process (double*, double*, int) {}

private:
    double sampleRate = 44100.0;
};

/** Wow depth for a NUBRIA amount (stand-in: no wow). */
inline double wowDepthCurve (double) { return 0.0; }
} // namespace twdsp
