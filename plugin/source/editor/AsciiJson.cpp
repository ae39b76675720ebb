/*
 * Lets one var be written as JSON in ASCII only by wrapping it in a DynamicObject whose writer
 * re-encodes the held value; isAscii checks text byte by byte.
 */
#include "AsciiJson.h"

namespace vellaris::editor
{
namespace
{
    class AsciiJsonValue final : public juce::DynamicObject
    {
    public:
        explicit AsciiJsonValue (juce::var v) : value (std::move (v)) {}

        void writeAsJSON (juce::OutputStream& out, const juce::JSON::FormatOptions& format) override
        {
            juce::JSON::writeToStream (out, value, format.withEncoding (juce::JSON::Encoding::ascii));
        }

        std::unique_ptr<juce::DynamicObject> clone() const override
        {
            return std::make_unique<AsciiJsonValue> (value.clone());
        }

    private:
        juce::var value;
    };
} // namespace

juce::var asciiJson (const juce::var& value)
{
    return juce::var (new AsciiJsonValue (value));
}

bool isAscii (const juce::String& text)
{
    // Every byte of a multibyte UTF-8 sequence is 0x80 or above.
    for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
        if ((unsigned char) *byte >= 0x80)
            return false;
    return true;
}
} // namespace vellaris::editor
