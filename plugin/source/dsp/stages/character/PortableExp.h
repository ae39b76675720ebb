#pragma once

#include "dsp/common/Lanes.h"

#include <bit>
#include <cstdint>

namespace twdsp
{
/** exp (x) for x <= 0 within one unit in the last place of the system's, from additions,
    multiplications and one division in a fixed order: every machine gives the same bits, scalar or
    lane by lane. Below -40, where 1 - exp (x) rounds to 1, it gives exp (-40). */
namespace portableExp
{
    constexpr double floor = -40.0;
    constexpr double invLn2 = 1.44269504088896338700e+00;
    constexpr double ln2Hi = 6.93147180369123816490e-01; // n * ln2Hi is exact for |n| < 2^11
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    constexpr double roundingShift = 0x1.8p52; // adding it rounds to an integer held in the low bits
    constexpr double p1 = 1.66666666666666019037e-01, p2 = -2.77777777770155933842e-03,
                     p3 = 6.61375632143793436117e-05, p4 = -1.65339022054652515390e-06,
                     p5 = 4.13813679705723846039e-08;

    /** exp of the reduced argument hi - lo, |hi - lo| <= ln 2 / 2 (a rational form of exp). */
    template <typename Value>
    [[gnu::always_inline]] inline Value ofReduced (Value hi, Value lo) noexcept
    {
        const auto r = hi - lo;
        const auto t = r * r;
        const auto c = r - t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
        return 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    }
} // namespace portableExp

[[gnu::always_inline]] inline double expOfNonPositive (double x) noexcept
{
    using namespace portableExp;
    x = x < floor ? floor : x;
    const auto shifted = x * invLn2 + roundingShift;
    const auto n = shifted - roundingShift;
    const auto y = ofReduced (x - n * ln2Hi, n * ln2Lo);
    const auto power = (std::bit_cast<std::int64_t> (shifted) - std::bit_cast<std::int64_t> (roundingShift) + 1023) << 52;
    return y * std::bit_cast<double> (power);
}

namespace lanes
{
    /** expOfNonPositive lane by lane, with the same bits. */
    [[gnu::always_inline]] inline Double2 expOfNonPositive (Double2 x) noexcept
    {
        using namespace portableExp;
        x = select (x < floor, splat (floor), x);
        const auto shifted = x * invLn2 + roundingShift;
        const auto n = shifted - roundingShift;
        const auto y = ofReduced (x - n * ln2Hi, n * ln2Lo);
        const auto power = ((Mask2) shifted - (Mask2) splat (roundingShift) + 1023) << 52;
        return y * (Double2) power;
    }
} // namespace lanes
} // namespace twdsp
