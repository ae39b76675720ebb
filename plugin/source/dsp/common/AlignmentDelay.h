#pragma once

#include <algorithm>
#include <vector>

namespace twdsp
{
/** A fixed stereo delay of whole samples. It holds the dry signal back by the ducker's
    look-ahead so that dry and wet leave the engine aligned with the reported latency. */
class AlignmentDelay
{
public:
    void prepare (int delaySamples)
    {
        delay = std::max (0, delaySamples);
        ringLeft.assign ((size_t) (delay + 1), 0.0);
        ringRight.assign ((size_t) (delay + 1), 0.0);
        reset();
    }

    void reset() noexcept
    {
        std::fill (ringLeft.begin(), ringLeft.end(), 0.0);
        std::fill (ringRight.begin(), ringRight.end(), 0.0);
        position = 0;
    }

    void process (double* left, double* right, int n) noexcept
    {
        if (delay == 0 || ringLeft.empty())
            return;

        const int length = delay + 1;

        for (int i = 0; i < n; ++i)
        {
            ringLeft[(size_t) position] = left[i];
            ringRight[(size_t) position] = right[i];
            int read = position - delay;
            if (read < 0)
                read += length;
            left[i] = ringLeft[(size_t) read];
            right[i] = ringRight[(size_t) read];
            if (++position >= length)
                position = 0;
        }
    }

    int getDelaySamples() const noexcept { return delay; }

private:
    std::vector<double> ringLeft, ringRight;
    int delay = 0;
    int position = 0;
};
} // namespace twdsp
