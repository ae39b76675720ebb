#pragma once

namespace twdsp
{
/** Stand-in for the high-pass and low-pass filters: passes the signal through. */
class HighLowPassFilters
{
public:
    void reset() {}
    void setFrequencies (double, float, float) {}
    void process (double*, double*, int) {}
};
} // namespace twdsp
