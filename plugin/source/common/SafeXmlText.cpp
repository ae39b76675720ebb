#include "SafeXmlText.h"

#include "Utf8Sequence.h"

#include <cstring>
#include <initializer_list>

namespace
{
bool isStrictUtf8 (const unsigned char* bytes, size_t length) noexcept
{
    for (size_t i = 0; i < length && bytes[i] != 0;)
    {
        const auto sequence = utf8SequenceLength (bytes, length, i);

        if (sequence == 0)
            return false;

        i += sequence;
    }

    return true;
}

bool startsWithIgnoringCase (const unsigned char* bytes, size_t length, const char* word) noexcept
{
    const auto wordLength = std::strlen (word);

    if (length < wordLength)
        return false;

    for (size_t k = 0; k < wordLength; ++k)
        if ((bytes[k] | 0x20) != (unsigned char) word[k])
            return false;

    return true;
}
bool isHexDigit (unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool isDecimalDigit (unsigned char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Whether the "&" at `i` starts one of the references an XML writer produces: a predefined
    entity, or a decimal or hex character reference. The parser reads anything else as a name
    up to the next ";" and parses that name as XML again when it starts with "<", and it steps
    past the end of a hex reference cut off by the text's end. */
bool isWellFormedReference (const unsigned char* bytes, size_t length, size_t i) noexcept
{
    for (const auto* entity : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWithIgnoringCase (bytes + i, length - i, entity))
            return true;

    const auto digitsThenSemicolon = [bytes, length] (size_t from, size_t maxDigits, auto isDigit)
    {
        auto j = from;

        while (j < length && j - from < maxDigits && isDigit (bytes[j]))
            ++j;

        return j > from && j < length && bytes[j] == ';';
    };

    if (startsWithIgnoringCase (bytes + i, length - i, "&#x"))
        return digitsThenSemicolon (i + 3, 8, isHexDigit);

    return startsWithIgnoringCase (bytes + i, length - i, "&#") && digitsThenSemicolon (i + 2, 12, isDecimalDigit);
}
} // namespace

bool isSafeXmlText (const char* text, size_t length, int maxTagOpenings) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    if (! isStrictUtf8 (bytes, length))
        return false;

    int openings = 0;

    for (size_t i = 0; i < length && bytes[i] != 0; ++i)
    {
        if (bytes[i] == '&' && ! isWellFormedReference (bytes, length, i))
            return false;

        if (bytes[i] != '<')
            continue;

        if (++openings > maxTagOpenings || startsWithIgnoringCase (bytes + i, length - i, "<!doctype")
            || (i > 0 && i + 1 < length && bytes[i + 1] == '?'))
            return false;
    }

    return true;
}
