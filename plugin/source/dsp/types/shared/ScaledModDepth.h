#pragma once

#include <algorithm>

namespace twdsp
{
/** A 0..1 modulation amount as a depth: amount x scale, stretched by rate / referenceRate. */
inline double scaledModDepth (double amount, double scale, double rate, double referenceRate) noexcept
{
    const auto a = std::clamp (amount, 0.0, 1.0);
    if (! (a > 0.0) || ! (scale > 0.0) || ! (referenceRate > 0.0))
        return 0.0;
    return a * scale * rate / referenceRate;
}
} // namespace twdsp
