/*
 * Decides whether a preset file's raw name bytes can serve as a preset name, and renders any name
 * bytes as a readable single-line log string. `fromBytes` checks, in order: empty, byte-level
 * UTF-8 validity, control or bidirectional-reordering characters, then backslashes. It reports the
 * first problem found. `printableFileName` walks the same UTF-8 sequences but escapes rather than
 * rejects.
 */
#include "PresetFileNames.h"

#include "common/Utf8Sequence.h"

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    // Covers C0 controls, DEL and C1 controls, the bidirectional embeddings and overrides
    // U+202A–U+202E, and the isolates U+2066–U+2069.
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

namespace
{
const unsigned char* unsignedBytes (std::string_view text) noexcept
{
    return reinterpret_cast<const unsigned char*> (text.data());
}

juce::String hexEscape (const char* prefix, unsigned int value, int digits)
{
    return prefix + juce::String::toHexString ((int) value).toUpperCase().paddedLeft ('0', digits);
}

juce::String escaped (juce::juce_wchar c)
{
    switch (c)
    {
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\\': return "\\\\";
        default:   return c < 0x100 ? hexEscape ("\\x", (unsigned int) c, 2) : hexEscape ("\\u", (unsigned int) c, 4);
    }
}
} // namespace

const char* describeSkipReason (SkipReason reason) noexcept
{
    switch (reason)
    {
        case SkipReason::notARegularFile:           return "not a regular file";
        case SkipReason::tooLarge:                  return "larger than 1 MB";
        case SkipReason::nameNotUtf8:               return "name is not UTF-8";
        case SkipReason::nameWithControlCharacters: return "name holds control characters";
        case SkipReason::nameWithBackslash:         return "name holds a backslash";
        case SkipReason::emptyName:                 return "no name before the extension";
    }

    // Reached only for a value outside the enumerators.
    return "";
}

PresetFileName PresetFileName::fromBytes (std::string_view nameBytes)
{
    if (nameBytes.empty())
        return { {}, SkipReason::emptyName };

    const auto* bytes = unsignedBytes (nameBytes);

    // Bytes are validated before decoding, so a malformed sequence is reported as not UTF-8
    // instead of being silently converted.
    for (size_t i = 0; i < nameBytes.size();)
    {
        const auto sequence = utf8SequenceLength (bytes, nameBytes.size(), i);

        if (sequence == 0)
            return { {}, SkipReason::nameNotUtf8 };

        i += sequence;
    }

    const auto name = juce::String::fromUTF8 (nameBytes.data(), (int) nameBytes.size());

    for (auto c : name)
        if (isControlCharacter (c))
            return { {}, SkipReason::nameWithControlCharacters };

    if (name.containsChar ('\\'))
        return { {}, SkipReason::nameWithBackslash };

    return { name, std::nullopt };
}

juce::String printableFileName (std::string_view text)
{
    const auto* bytes = unsignedBytes (text);
    juce::String result;

    for (size_t i = 0; i < text.size();)
    {
        const auto sequence = utf8SequenceLength (bytes, text.size(), i);

        if (sequence == 0)
        {
            // An invalid byte is escaped alone and the walk resumes at the next byte. Example: the
            // bytes "a", 0xFF, "b" give "a\xFFb".
            result += hexEscape ("\\x", bytes[i], 2);
            ++i;
            continue;
        }

        const auto c = juce::CharPointer_UTF8 (text.data() + i).getAndAdvance();
        result += isControlCharacter (c) || c == '\\' ? escaped (c) : juce::String::charToString (c);
        i += sequence;
    }

    return result;
}
