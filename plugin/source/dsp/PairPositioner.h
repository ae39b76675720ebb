#pragma once

namespace twdsp
{
/** Stand-in for the engine's own two-speaker positioning: leaves both channels in place. */
class PairPositioner
{
public:
    void reset() {}
    void process (double*, double*, int, double /*targetX*/, double /*sampleRate*/) {}
};
} // namespace twdsp
