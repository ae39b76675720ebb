/*
 * Parses the number at the start of outside text, by hand, into a double or an int. Each reader
 * skips whitespace and a sign, scans the digits itself and passes only that span to
 * std::from_chars. Out-of-range results become an infinity, zero or the int limits, so they never
 * wrap.
 */
#include "DecimalText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace
{
// Accepts ASCII digits only, so other scripts' digits end a number.
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Where the first significant digit sits relative to the point: 1 for "1", 0 for "0.1". */
std::int64_t decimalMagnitude (std::string_view integerDigits, std::string_view fractionDigits) noexcept
{
    // Integer part "00123": the first nonzero digit is at index 2 of 5, giving 3.
    if (const auto first = integerDigits.find_first_not_of ('0'); first != std::string_view::npos)
        return (std::int64_t) (integerDigits.size() - first);

    // Fraction part "0012": the first nonzero digit is at index 2, giving -2, so 0.0012 sits two
    // places after the point.
    if (const auto first = fractionDigits.find_first_not_of ('0'); first != std::string_view::npos)
        return -(std::int64_t) first;

    // All digits are zero: the value is zero, whatever the exponent.
    return 0;
}
} // namespace

double readDecimal (juce::StringRef text) noexcept
{
    const std::string_view all (text.text.getAddress());
    std::size_t i = 0;

    while (i < all.size() && juce::CharacterFunctions::isWhitespace (all[i]))
        ++i;

    // The sign is noted here, while the parse below runs on unsigned text and applies the sign at
    // the end.
    const bool negative = i < all.size() && all[i] == '-';

    if (i < all.size() && (all[i] == '-' || all[i] == '+'))
        ++i;

    // OR-ing with 0x20 lower-cases ASCII letters, so "NaN", "INF" and "Infinity" all match on
    // their first letters.
    const auto startsWithWord = [&all, i] (std::string_view word)
    {
        return all.size() - i >= word.size()
            && std::equal (word.begin(), word.end(), all.begin() + (std::ptrdiff_t) i,
                           [] (char w, char c) { return w == (c | 0x20); });
    };

    // A leading minus is dropped here: "-nan" gives the same NaN as "nan".
    if (startsWithWord ("nan"))
        return std::numeric_limits<double>::quiet_NaN();

    if (startsWithWord ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // The first character after any sign, where the span handed to from_chars starts.
    const auto numberStart = i;
    const auto digitsFrom = [&all, &i]
    {
        const auto start = i;
        while (i < all.size() && isDigit (all[i]))
            ++i;
        return all.substr (start, i - start);
    };

    const auto integerDigits = digitsFrom();
    std::string_view fractionDigits;

    if (i < all.size() && all[i] == '.')
    {
        ++i;
        fractionDigits = digitsFrom();
    }

    // Text such as "." or "abc" has no digits and reads as 0.
    if (integerDigits.empty() && fractionDigits.empty())
        return 0.0;

    std::int64_t exponent = 0;

    // An 'e' needs at least one character after it, and digits must follow any exponent sign.
    // Otherwise ("1e", "1e+") i stays on the 'e' and only the mantissa is parsed.
    if (i + 1 < all.size() && (all[i] == 'e' || all[i] == 'E'))
    {
        auto j = i + 1;
        const bool negativeExponent = all[j] == '-';

        if (all[j] == '-' || all[j] == '+')
            ++j;

        if (j < all.size() && isDigit (all[j]))
        {
            // Capped at 1e9 so that a very long run of exponent digits cannot overflow the int64.
            for (i = j; i < all.size() && isDigit (all[i]); ++i)
                exponent = std::min<std::int64_t> (exponent * 10 + (all[i] - '0'), 1'000'000'000);

            if (negativeExponent)
                exponent = -exponent;
        }
    }

    double value = 0.0;
    const auto [end, error] = std::from_chars (all.data() + numberStart, all.data() + i, value);
    juce::ignoreUnused (end);

    // The decimal position plus the exponent decide the direction: "1e400" gives 1+400 > 0, so
    // infinity; "1e-400" gives 1-400 < 0, so 0.
    if (error == std::errc::result_out_of_range)
        value = decimalMagnitude (integerDigits, fractionDigits) + exponent > 0
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    else if (error != std::errc())
        value = 0.0;

    return negative ? -value : value;
}

int readInteger (juce::StringRef text) noexcept
{
    const std::string_view all (text.text.getAddress());
    std::size_t i = 0;

    while (i < all.size() && juce::CharacterFunctions::isWhitespace (all[i]))
        ++i;

    // Only '-' is skipped. For "+5" the digit scan stops at '+', from_chars sees an empty span and
    // leaves the magnitude at 0.
    const bool negative = i < all.size() && all[i] == '-';

    if (negative)
        ++i;

    auto end = i;

    while (end < all.size() && isDigit (all[end]))
        ++end;

    std::int64_t magnitude = 0;

    // Digits beyond int64 saturate to its maximum instead of keeping from_chars's untouched zero.
    if (const auto [last, error] = std::from_chars (all.data() + i, all.data() + end, magnitude);
        error == std::errc::result_out_of_range)
        magnitude = std::numeric_limits<std::int64_t>::max();

    const auto value = negative ? -magnitude : magnitude;
    // "3000000000" clamps to 2147483647, and its negative clamps to the lowest int.
    return (int) std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
