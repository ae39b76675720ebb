#pragma once

namespace twdsp
{
/** Stand-in for the Tube drive: passes the signal through with no latency. */
class TubeDrive
{
public:
    void prepare (double rate, int) { sampleRate = rate; reset(); }
    void reset() {}
    void setDrive (float) {}
    void process (double*, double*, int) {}
    double getLatencySamples() const { return 0.0; }

private:
    double sampleRate = 44100.0;
};
} // namespace twdsp
