#pragma once

#include <algorithm>
#include <random>
#include <vector>

namespace stage_tests
{
/** Runs a stereo in-place stage over whole signals in blocks of the given size. */
template <typename Stage>
void runInBlocks (std::vector<double>& left, std::vector<double>& right, int blockSize, Stage&& stage)
{
    const auto total = (int) left.size();
    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        stage (left.data() + start, right.data() + start, n);
    }
}

inline std::vector<double> whiteNoise (int numSamples, double amplitude, unsigned seed = 1)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<double> x ((size_t) numSamples);
    for (auto& v : x)
        v = dist (generator);
    return x;
}
} // namespace stage_tests
