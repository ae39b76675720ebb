#pragma once

namespace twdsp
{
/** True when every sample of the block is zero: a filter whose memories are zero then has nothing
    to do, its output is the same zeros. */
inline bool isSilentBlock (const double* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (x[i] != 0.0)
            return false;
    return true;
}
} // namespace twdsp
