#pragma once

namespace twdsp
{
/** Stand-in for the drive's band split: the drive always sees the whole signal. */
class DriveBandSplit
{
public:
    void prepare (double, int) {}
    void reset() {}
    void raiseSnap() {}
};
} // namespace twdsp
