/*
 * Tests readDecimal and readInteger, which read the number a text starts with: leading spaces are
 * skipped, trailing text is ignored, and text with no number gives 0. readDecimal also takes
 * signs, a bare leading or trailing point, exponents with missing digits and the words inf and NaN
 * in any case. Its exponents may run far past any integer type and resolve to infinity or zero.
 * readInteger stops at the first non-digit and clamps to the int range.
 */
#include "presets/DecimalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (DecimalText, ReadsTheNumberATextStartsWithAndHoldsHugeExponents)
{
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const struct
    {
        const char* text;
        double expected;
    } cases[] {
        { "0.7000000476837158", 0.7000000476837158 },
        { "  -4.5", -4.5 },
        { "+2", 2.0 },
        { "3.0dB", 3.0 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "1e3", 1000.0 },
        { "2.5E-1", 0.25 },
        { "7e", 7.0 },
        { "7e+", 7.0 },
        { "loud", 0.0 },
        { "", 0.0 },
        { "-", 0.0 },
        { "-INF", -inf },
        { "info", inf },
        { "in", 0.0 },
        { "0x10", 0.0 },
        { "1e999", inf },
        { "-1e999", -inf },
        { "1e7000000470", inf },
        { "1e-7000000470", 0.0 },
        { "0.0000001e99999999999999999999", inf },
        { "1e-99999999999999999999999", 0.0 },
        { "0e99999999999", 0.0 },
    };

    // "info" reads its leading inf, while "in" is too short to be a word and gives 0. "0x10" stops
    // after its 0.
    for (const auto& c : cases)
        EXPECT_EQ (readDecimal (c.text), c.expected) << '"' << c.text << '"';

    EXPECT_TRUE (std::isnan (readDecimal (" NaN")));
}

TEST (DecimalText, ReadsWholeNumbersHeldToAnIntsRange)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] {
        { "511", 511 },
        { " -3", -3 },
        { "12abc", 12 },
        { "1.9", 1 },
        { "x", 0 },
        { "-", 0 },
        { "2147483647", 2147483647 },
        { "2147483648", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "-2147483649", -2147483647 - 1 },
        { "99999999999999999999999", 2147483647 },
        { "-99999999999999999999999", -2147483647 - 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readInteger (c.text), c.expected) << '"' << c.text << '"';
}
