#pragma once

#include <cmath>

namespace twdsp
{
/** The sample rates the effect plays: 8 kHz to 768 kHz. Every buffer the chain sizes from the rate
    stays bounded inside it; a host or a file asking for anything else is refused. */
struct PlayableSampleRates
{
    static constexpr double lowest = 8000.0;
    static constexpr double highest = 768000.0;

    static constexpr bool contains (double rate) noexcept { return rate >= lowest && rate <= highest; }
};
} // namespace twdsp
