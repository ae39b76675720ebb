#pragma once

namespace twdsp
{
/** Stand-in for the derez stage: passes the signal through. */
class DerezStage
{
public:
    void prepare (double rate) { sampleRate = rate; reset(); }
    void reset() {}
    void process (double*, double*, int, float, float) {}

private:
    double sampleRate = 44100.0;
};
} // namespace twdsp
