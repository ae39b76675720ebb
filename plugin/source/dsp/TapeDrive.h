#pragma once

namespace twdsp
{
/** Stand-in for the Tape drive: passes the signal through. */
class TapeDrive
{
public:
    void prepare (double rate) { sampleRate = rate; reset(); }
    void reset() {}
    void setDrive (float, float) {}
    void process (double*, double*, int) {}

private:
    double sampleRate = 44100.0;
};
} // namespace twdsp
