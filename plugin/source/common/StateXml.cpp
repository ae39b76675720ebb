#include "StateXml.h"

#include "SafeXmlText.h"

#include <algorithm>
#include <cstring>

namespace vellaris::state
{
namespace
{
    // A real state is about 18 KB, with some 300 tags, 620 attributes, tags of at most a few
    // hundred bytes and a few entities (in the user preset name). The bounds below are far above
    // any real state and keep restoring fast: the XML parser recurses once per nesting level (a
    // few hundred bytes of stack each), pools every attribute name in a sorted table, and copies
    // a string once per entity appended to it, so its cost grows with the square of those counts.
    constexpr int maxTagOpenings = 2048;
    constexpr int maxAttributes = 2 * maxTagOpenings + 256; // an "id" and a "value" per tag, the root's own
    constexpr int maxEntities = 1024;
    constexpr size_t maxTagLength = 65536;                  // a tag with its attribute values

    bool isWithinStateBounds (const char* text, size_t length)
    {
        int openings = 0, attributes = 0, entities = 0;
        size_t tagLength = 0, longestTag = 0;
        enum { inText, inTag, inValue } where = inText;
        char quote = 0;

        for (size_t i = 0; i < length; ++i)
        {
            const char c = text[i];
            openings += c == '<' ? 1 : 0;
            attributes += c == '=' ? 1 : 0;
            entities += c == '&' ? 1 : 0;

            // Text between tags is read in one pass whatever its length; attribute values are not.
            if (where == inText)
            {
                if (c == '<')
                {
                    where = inTag;
                    tagLength = 0;
                }
                continue;
            }

            if (where == inTag && c == '>')
                where = inText;
            else if (where == inTag && (c == '"' || c == '\''))
                where = inValue, quote = c;
            else if (where == inValue && c == quote)
                where = inTag;

            longestTag = std::max (longestTag, ++tagLength);
        }

        return openings <= maxTagOpenings && attributes <= maxAttributes && entities <= maxEntities
               && longestTag <= maxTagLength;
    }
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;
    constexpr char magic[] = { 'V', 'C', '2', '!' };

    if (data == nullptr || sizeInBytes <= headerSize || sizeInBytes > maxStateBytes
        || std::memcmp (data, magic, sizeof (magic)) != 0)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return nullptr;

    const auto length = (size_t) std::min (sizeInBytes - headerSize, declaredLength);

    if (! isWithinStateBounds (bytes + headerSize, length) || ! isSafeXmlText (bytes + headerSize, length, maxTagOpenings))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (bytes + headerSize, (int) length));
}
} // namespace vellaris::state
