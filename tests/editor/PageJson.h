// What the page sees of a value sent to it: the value after a round trip through JSON text, and
// an object's property names in their order.
#pragma once

#include <juce_core/juce_core.h>

namespace pagejson
{
inline juce::var throughJson (const juce::var& value)
{
    return juce::JSON::fromString (juce::JSON::toString (value, true));
}

inline juce::StringArray propertyNames (const juce::var& object)
{
    juce::StringArray names;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            names.add (property.name.toString());
    return names;
}
} // namespace pagejson
