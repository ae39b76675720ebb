#pragma once

#include <cstdint>

namespace twdsp
{
/** Stand-in for the NUBRIA tape-machine stage: passes the signal through. */
class NubriaStage
{
public:
    void prepare (double rate, int) { sampleRate = rate; reset(); }
    void reset() {}
    void setPairSeed (std::uint32_t seed) { pairSeed = seed; }
    void setHissEnabled (bool) {}
    void setControls (double, double, double, double, double, double) {}
    void process (double*, double*, int) {}

private:
    double sampleRate = 44100.0;
    std::uint32_t pairSeed = 0;
};
} // namespace twdsp
