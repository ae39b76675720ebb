#pragma once

#include <array>
#include <cstdint>

namespace twdsp
{
constexpr int primeTableSize = 2048;

namespace detail
{
    constexpr std::array<int32_t, primeTableSize> firstPrimes()
    {
        std::array<int32_t, primeTableSize> primes {};
        int count = 0;
        for (int32_t candidate = 2; count < primeTableSize; ++candidate)
        {
            bool isPrime = true;
            for (int i = 0; i < count && primes[(size_t) i] * primes[(size_t) i] <= candidate; ++i)
                if (candidate % primes[(size_t) i] == 0) { isPrime = false; break; }
            if (isPrime)
                primes[(size_t) count++] = candidate;
        }
        return primes;
    }
} // namespace detail

/** The first 2048 primes (2 .. 17863): every delay length of the reverb core is one of them.
    Built at compile time and never written, so any number of cores may read it at once. */
inline constexpr std::array<int32_t, primeTableSize> primeTable = detail::firstPrimes();

static_assert (primeTable[0] == 2 && primeTable[12] == 41 && primeTable[1225] == 9941
               && primeTable[primeTableSize - 1] == 17863);
} // namespace twdsp
