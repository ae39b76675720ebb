/*
 * Serialises a speaker layout into compact JSON by appending text: the layout name, its channel
 * count, then one object per speaker holding its abbreviation, name, azimuth and elevation to one
 * decimal, tier word, LFE flag and position in the list.
 */
#include "SpeakerLayoutJson.h"

namespace vellaris
{
namespace
{
    // Only tiers 0, 2 and 3 have their own words; 1 and any other number become "bed".
    const char* tierText (int tier)
    {
        switch (tier)
        {
            case 0: return "floor";
            case 2: return "height";
            case 3: return "overhead";
            default: return "bed";
        }
    }
} // namespace

juce::String layoutToJson (const SpeakerLayout& layout)
{
    juce::String json;
    // The reservation is only a size hint: 64 bytes for the frame plus about 110 per speaker, so 8
    // speakers reserve 944 bytes.
    json.preallocateBytes (static_cast<size_t> (64 + 110 * layout.count));

    json << "{\"name\":\"" << layoutName (layout) << "\",\"channels\":" << layout.count << ",\"speakers\":[";

    for (int i = 0; i < layout.count; ++i)
    {
        const auto& speaker = layout.speakers[(size_t) i];

        if (i > 0)
            json << ",";

        json << "{\"abbr\":\"" << speaker.abbr << "\",\"name\":\"" << speaker.name
             << "\",\"az\":" << juce::String (speaker.azimuth, 1)
             << ",\"el\":" << juce::String (speaker.elevation, 1)
             << ",\"tier\":\"" << tierText (speaker.tier)
             << "\",\"lfe\":" << (speaker.isLfe ? "true" : "false")
             << ",\"index\":" << i << "}";
    }

    json << "]}";
    return json;
}
} // namespace vellaris
