/*
 * Checks one UTF-8 sequence at a time: the lead byte fixes how many continuation bytes follow and
 * may narrow the range of the first one.
 */
#include "Utf8Sequence.h"

size_t utf8SequenceLength (const unsigned char* bytes, size_t length, size_t i) noexcept
{
    const auto lead = bytes[i];
    size_t extra = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte

    // E0 and F0 raise the floor to reject overlong forms, ED lowers the ceiling to reject
    // surrogates, and F4 lowers it to stop above U+10FFFF.
    if (lead < 0x80)                        extra = 0;
    else if (lead >= 0xC2 && lead <= 0xDF)  extra = 1;
    else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
    else if (lead == 0xED)                  { extra = 2; high = 0x9F; }
    else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
    else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
    else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
    else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
    else                                    return 0;

    // With length 3, i 1 and lead E2, the last byte would be at index 3, past the end, so this
    // gives 0.
    if (i + extra >= length)
        return 0;

    for (size_t k = 1; k <= extra; ++k)
    {
        const auto c = bytes[i + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }

    return extra + 1;
}
