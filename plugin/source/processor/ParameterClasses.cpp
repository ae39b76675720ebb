/*
 * Defines the plug-in's parameter types and the helpers that build them. ExactFloatParam listens
 * to itself to remember the last normalised value it was sent, and hands that back while the
 * stored value still matches it. WideOnlyFloatParam adds a rule: it is automatable only while bit
 * 2 or 3 of a shared active-pair mask is set. The factories choose a plain or pair type from the
 * mask and the pair index. The remaining functions supply the gain range, skews, and the text
 * conversions for positions and the shimmer switch.
 */
#include "ParameterClasses.h"

#include <cmath>

namespace vellaris::params
{
ExactFloatParam::ExactFloatParam (const juce::ParameterID& id, const juce::String& parameterName,
                                  juce::NormalisableRange<float> valueRange, float defaultValue,
                                  const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat (id, parameterName, valueRange, defaultValue, attributes),
      lastSet (convertTo0to1 (defaultValue))
{
    // Listeners hear the value as it was sent; the first one added hears it before any other
    // (the parameter tree's) reads it back.
    addListener (this);
}

ExactFloatParam::~ExactFloatParam()
{
    // Removing itself keeps the listener list from holding this object after it is destroyed.
    removeListener (this);
}

float ExactFloatParam::getValue() const
{
    // lastSet starts at the default's normalised value and then follows every value passed to
    // parameterValueChanged.
    const float set = lastSet.load (std::memory_order_relaxed);
    const float current = get();

    // Returning the sent value skips the round trip from normalised to plain and back, which can
    // shift it when the range snaps plain values. If the value changed another way and set no
    // longer maps onto current, the normalised form of current is returned.
    if (set >= 0.0f && set <= 1.0f && convertFrom0to1 (set) == current)
        return set;

    return convertTo0to1 (current);
}

void ExactFloatParam::parameterValueChanged (int, float newValue)
{
    // Stores the normalised value as sent, before any later listener reads it back.
    lastSet.store (newValue, std::memory_order_relaxed);
}

//==============================================================================
WideOnlyFloatParam::WideOnlyFloatParam (const ActivePairMask* mask, const juce::ParameterID& parameterId,
                                        const juce::String& parameterName, juce::NormalisableRange<float> valueRange,
                                        float defaultValue, const juce::AudioParameterFloatAttributes& attributes)
    : ExactFloatParam (parameterId, parameterName, valueRange, defaultValue, attributes),
      activePairMask (mask)
{
}

WideOnlyFloatParam::~WideOnlyFloatParam() = default;

bool WideOnlyFloatParam::isAutomatable() const
{
    // sideOrRear selects bits 2 and 3 of the active-pair mask.
    constexpr std::uint32_t sideOrRear = (1u << 2) | (1u << 3);
    // activePairMask is read on every call without a null check; makeWideOnlyFloatParameter only
    // constructs this type with a non-null mask.
    return ExactFloatParam::isAutomatable()
        && (activePairMask->load (std::memory_order_relaxed) & sideOrRear) != 0;
}

//==============================================================================
namespace
{
    template <typename Plain, typename... Args>
    std::unique_ptr<Plain> makeForPair (const ActivePairMask* mask, int pair, Args&&... args)
    {
        // Pair 0, or a null mask, gets the plain type; any other pair gets PairParam around the
        // same type, given the mask and the pair.
        if (mask != nullptr && pair != 0)
            return std::make_unique<PairParam<Plain>> (mask, pair, std::forward<Args> (args)...);

        return std::make_unique<Plain> (std::forward<Args> (args)...);
    }
} // namespace

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (
    const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range, float defaultValue,
    const juce::AudioParameterFloatAttributes& attributes)
{
    // Every float built here is an ExactFloatParam, so it hands back values as they were sent.
    return std::make_unique<ExactFloatParam> (id, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makePairFloatParameter (
    const ActivePairMask* mask, int pair, const juce::ParameterID& id, const juce::String& name,
    juce::NormalisableRange<float> range, float defaultValue, const juce::AudioParameterFloatAttributes& attributes)
{
    return makeForPair<ExactFloatParam> (mask, pair, id, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makePairBoolParameter (
    const ActivePairMask* mask, int pair, const juce::ParameterID& id, const juce::String& name,
    bool defaultValue, const juce::AudioParameterBoolAttributes& attributes)
{
    return makeForPair<juce::AudioParameterBool> (mask, pair, id, name, defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterChoice> makePairChoiceParameter (
    const ActivePairMask* mask, int pair, const juce::ParameterID& id, const juce::String& name,
    const juce::StringArray& choices, int defaultIndex, const juce::AudioParameterChoiceAttributes& attributes)
{
    return makeForPair<juce::AudioParameterChoice> (mask, pair, id, name, choices, defaultIndex, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makeWideOnlyFloatParameter (
    const ActivePairMask* mask, const juce::ParameterID& id, const juce::String& name,
    juce::NormalisableRange<float> range, float defaultValue, const juce::AudioParameterFloatAttributes& attributes)
{
    // Without a mask the parameter is an ordinary exact float with no mask rule.
    if (mask != nullptr)
        return std::make_unique<WideOnlyFloatParam> (mask, id, name, range, defaultValue, attributes);

    return makeFloatParameter (id, name, range, defaultValue, attributes);
}

//==============================================================================
juce::NormalisableRange<float> gainRange()
{
    constexpr float upperSpan = 0.18190914f;

    auto fromNormalised = [] (float, float, float n)
    {
        // Piecewise linear: the lower half of the normalised range covers 0..gainUnity and the
        // upper half gainUnity..gainUnity + upperSpan, so n = 0.25 gives half of gainUnity and n =
        // 0.5 gives gainUnity exactly.
        return n <= 0.5f ? 2.0f * n * gainUnity : gainUnity + (n - 0.5f) * 2.0f * upperSpan;
    };
    auto toNormalised = [] (float, float, float v)
    {
        // The inverse of the mapping above, split at gainUnity; none of the three functions uses
        // its start and end arguments.
        return v <= gainUnity ? v / gainUnity * 0.5f : 0.5f + (v - gainUnity) / upperSpan * 0.5f;
    };
    auto snapToLegalValue = [] (float, float, float v)
    {
        // Values round to 0.001 and clamp to 0..gainMaximum: 0.12345 becomes 0.123.
        return juce::jlimit (0.0f, gainMaximum, std::round (v * 1000.0f) / 1000.0f);
    };

    return { 0.0f, gainMaximum, fromNormalised, toNormalised, snapToLegalValue };
}

float skewForCentre (float start, float end, float centre)
{
    // JUCE normalises a skewed range as the proportion raised to the skew, so this skew puts the
    // centre at 0.5. For 20 to 20000 with centre 1000 the proportion is about 0.049 and the skew
    // about 0.23. The centre must lie strictly between start and end.
    return static_cast<float> (std::log (0.5) / std::log ((double) (centre - start) / (double) (end - start)));
}

juce::String positionToText (float value, const char* negativeWord, const char* positiveWord)
{
    // Rounding to a whole percent means values within 0.005 of zero read as "C": 0.256 on x reads
    // "RIGHT 26", and -0.004 reads "C".
    const float percent = std::nearbyint (std::abs (value) * 100.0f);

    if (percent == 0.0f)
        return "C";

    return juce::String (value < 0.0f ? negativeWord : positiveWord) + " " + juce::String ((int) percent);
}

float textToPosition (const juce::String& text, juce::juce_wchar negativeLetter)
{
    const auto upper = text.trim().toUpperCase();
    // Everything except digits and the dot is stripped, so "L 40" gives 40 and a magnitude of 0.4.
    // Values over 100 clamp to 1, and text with no digits, such as "C", reads as 0.
    const auto digits = upper.retainCharacters ("0123456789.");
    const float magnitude = juce::jmin (1.0f, std::abs (digits.getFloatValue()) / 100.0f);
    const auto first = upper[0];
    // The sign comes only from the first character, the given letter or a minus: on x "L 40" gives
    // -0.4, while "40" or "R 40" gives 0.4.
    const bool negative = first == negativeLetter || first == '-';
    return negative ? -magnitude : magnitude;
}

juce::String shimmerPositionToText (bool before)
{
    return before ? "Before Reverb" : "After Reverb";
}

bool textToShimmerPosition (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Text starting with "before", or exactly "on" or "1" (words in any case), means before;
    // anything else, "After Reverb" included, means after.
    return trimmed.startsWithIgnoreCase ("before") || trimmed.equalsIgnoreCase ("on") || trimmed == "1";
}

juce::AudioParameterFloatAttributes xPositionAttributes()
{
    // The x position reads and writes LEFT and RIGHT with L as the negative letter; the y position
    // below uses BACK and FRONT with B.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float v, int) { return positionToText (v, "LEFT", "RIGHT"); })
        .withValueFromStringFunction ([] (const juce::String& t) { return textToPosition (t, 'L'); });
}

juce::AudioParameterFloatAttributes yPositionAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float v, int) { return positionToText (v, "BACK", "FRONT"); })
        .withValueFromStringFunction ([] (const juce::String& t) { return textToPosition (t, 'B'); });
}

juce::AudioParameterBoolAttributes shimmerPositionAttributes()
{
    // Pairs the bool with the "Before Reverb" and "After Reverb" texts in both directions; the
    // length argument is ignored.
    return juce::AudioParameterBoolAttributes()
        .withStringFromValueFunction ([] (bool v, int) { return shimmerPositionToText (v); })
        .withValueFromStringFunction ([] (const juce::String& t) { return textToShimmerPosition (t); });
}
} // namespace vellaris::params
