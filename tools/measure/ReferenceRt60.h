#pragma once

#include <array>

namespace vellaris::measure
{
// The RT60s (seconds) the NUBRIA core is known to give at modulation depth 0 for five
// {diffusion, size} rows over the twelve expanse settings 0.1 .. 40 s.
struct ReferenceRow
{
    int diffusionIndex; // into the diffusion grid 0, 0.5, 1
    int sizeIndex;      // into the size grid 0.5, 1, 2, 3.5, 5
    std::array<double, 12> rt60;
};

inline constexpr std::array<ReferenceRow, 5> referenceRows { {
    { 0, 0, { 0.492, 0.655, 0.802, 0.95, 1.413, 2.212, 3.33, 5.154, 8.38, 13.01, 20.28, 31.99 } },
    { 0, 4, { 0.325, 0.953, 1.098, 1.192, 1.294, 2.284, 3.598, 6.723, 11.03, 17.44, 25.4, 42.85 } },
    { 1, 4, { 0.391, 0.395, 0.487, 0.962, 1.337, 2.397, 4.256, 7.095, 11.65, 17.77, 26.61, 44.2 } },
    { 2, 2, { 0.493, 0.632, 0.768, 0.946, 1.441, 2.282, 5.363, 8.115, 12.31, 18.09, 27.92, 46.9 } },
    { 2, 4, { 0.53, 0.658, 0.713, 0.863, 1.529, 2.659, 7.247, 10.49, 16.15, 23.89, 36.58, 59.15 } },
} };
} // namespace vellaris::measure
