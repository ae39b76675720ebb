#pragma once

namespace twdsp
{
/** Stand-in for the pre-delay: no delay. */
class PreDelay
{
public:
    void prepare (double rate) { sampleRate = rate; }
    void reset (float) {}
    void process (double*, double*, int, float) {}

private:
    double sampleRate = 44100.0;
};
} // namespace twdsp
