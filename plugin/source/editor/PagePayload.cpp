/*
 * Reads values out of page payloads, giving a default for anything missing or of the wrong type.
 * field is the single lookup that every read function shares. Each reader then converts in its own
 * way: toInt truncates, clamps and parses text, readDouble rejects non-finite numbers, and
 * readText gives empty text when the field is absent.
 */
#include "PagePayload.h"
#include "presets/DecimalText.h"

#include <cmath>
#include <limits>

namespace vellaris::editor::payload
{
juce::var field (const juce::var& payload, const juce::Identifier& name)
{
    if (auto* object = payload.getDynamicObject(); object != nullptr && object->hasProperty (name))
        return object->getProperty (name);

    return {};
}

bool toBool (const juce::var& value)
{
    return static_cast<bool> (value);
}

int toInt (const juce::var& value)
{
    double number = 0.0;

    if (value.isDouble() || value.isInt64())
        number = static_cast<double> (value);
    else if (value.isString())
        number = readDecimal (value.toString());
    else if (value.isInt() || value.isBool())
        return static_cast<int> (value);

    // Types that no branch matches, such as objects and arrays, reach this point with 0, as does a
    // NaN from parsed text.
    if (std::isnan (number))
        return 0;

    // For example, -2.7 becomes -2 and 3e10 becomes the largest int.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                               std::trunc (number));
}

bool readBool (const juce::var& payload, const juce::Identifier& name, bool fallback)
{
    const auto value = field (payload, name);
    return value.isVoid() ? fallback : toBool (value);
}

int readInt (const juce::var& payload, const juce::Identifier& name, int fallback)
{
    const auto value = field (payload, name);
    return value.isVoid() ? fallback : toInt (value);
}

double readDouble (const juce::var& payload, const juce::Identifier& name, double fallback)
{
    const auto value = field (payload, name);
    if (value.isVoid())
        return fallback;

    const auto number = static_cast<double> (value);
    // An infinite or NaN value gives the fallback, just as a missing field does.
    return std::isfinite (number) ? number : fallback;
}

juce::String readText (const juce::var& payload, const juce::Identifier& name)
{
    const auto value = field (payload, name);
    return value.isVoid() ? juce::String() : value.toString();
}
} // namespace vellaris::editor::payload
