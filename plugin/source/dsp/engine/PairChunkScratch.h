#pragma once

#include <algorithm>
#include <array>
#include <vector>

namespace twdsp
{
/** The working buffers of a pair engine that hold nothing from one chunk to the next: engines
    that run one after another on one thread can all work in the same ones, which keeps one set of
    them in the cache instead of one per engine. Allocates only in prepare. */
class PairChunkScratch
{
public:
    static constexpr int numBuffers = 8;

    /** Sizes every buffer to two channels of blockSize samples, cleared. */
    void prepare (int blockSize)
    {
        const auto samples = (size_t) std::max (1, blockSize);
        storage.assign (samples * 2 * numBuffers, 0.0);
        for (size_t c = 0; c < channels.size(); ++c)
            channels[c] = storage.data() + c * samples;
        size = (int) samples;
    }

    /** The two channels of buffer k, valid until the next prepare. */
    double* const* channelsOf (int k) noexcept { return channels.data() + 2 * k; }
    int getBlockSize() const noexcept { return size; }

private:
    std::vector<double> storage;
    std::array<double*, 2 * numBuffers> channels {};
    int size = 0;
};
} // namespace twdsp
