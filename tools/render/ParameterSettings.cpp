#include "ParameterSettings.h"

#include "ParameterList.h"
#include "ParameterUnits.h"

#include <cmath>

namespace vellaris::render
{
namespace
{
    juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                return ranged;

        return nullptr;
    }

    juce::String describe (const juce::RangedAudioParameter& parameter)
    {
        return "\"" + parameter.getParameterID() + "\"";
    }

    juce::String outsideRange (const juce::String& text, const juce::RangedAudioParameter& parameter, const juce::String& range)
    {
        return "value " + text + " is outside " + parameter.getParameterID() + "'s range " + range;
    }

    /** Whether `text` is a number in a unit that depends on other parameters, to be read once
        they are all set. */
    bool readsOtherSettings (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        const auto unit = displayUnitOf (processor, parameter.getParameterID());
        return unit && unit->conditions.isNotEmpty() && numberWithUnit (*unit, text).has_value();
    }

    juce::String applySetting (juce::AudioProcessor& processor, juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        juce::String error;
        const auto value = parseParameterValue (processor, parameter, text, error);
        if (value)
            parameter.setValueNotifyingHost (*value);
        return error;
    }
} // namespace

std::optional<float> parseParameterValue (juce::AudioProcessor& processor, const juce::RangedAudioParameter& parameter,
                                          const juce::String& text, juce::String& error)
{
    const auto trimmed = text.trim();
    const auto& range = parameter.getNormalisableRange();
    const auto valueTexts = parameter.getAllValueStrings();

    // A number in the parameter's own units.
    if (const auto number = parseNumber (trimmed))
    {
        // Compared in the parameter's own precision, so typed ends such as 0.1 are inside.
        const auto value = static_cast<float> (*number);

        if (! std::isfinite (value) || value < range.start || value > range.end)
        {
            error = outsideRange (trimmed, parameter, rangeText (processor, parameter));
            return std::nullopt;
        }

        if (! valueTexts.isEmpty() && value != std::floor (value))
        {
            error = "value " + trimmed + " of " + describe (parameter) + " is not a whole number";
            return std::nullopt;
        }

        return parameter.convertTo0to1 (value);
    }

    // A number with the unit the editor shows, landing where the editor's typed value lands.
    // What the editor would clamp into the range or whose sign it would drop is refused.
    if (const auto unit = displayUnitOf (processor, parameter.getParameterID()))
    {
        if (const auto number = numberWithUnit (*unit, trimmed))
        {
            if (! unit->holds (range, *number))
            {
                error = outsideRange (trimmed, parameter, rangeInUnitText (*unit, range));
                return std::nullopt;
            }
            return parameter.convertTo0to1 (static_cast<float> (unit->editorValueOf (range, *number)));
        }
    }

    // Choices and switches: one of the texts the parameter shows.
    if (! valueTexts.isEmpty())
    {
        for (int i = 0; i < valueTexts.size(); ++i)
            if (valueTexts[i].equalsIgnoreCase (trimmed))
                return valueTexts.size() > 1 ? static_cast<float> (i) / static_cast<float> (valueTexts.size() - 1) : 0.0f;

        error = "\"" + trimmed + "\" is not a value of " + describe (parameter) + " (" + valueTexts.joinIntoString (", ") + ")";
        return std::nullopt;
    }

    // Other texts count only when they are what the parameter itself shows for the value its own
    // parser reads from them ("LEFT 25", "C"): its parsers take the digits out of anything.
    const float value = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (trimmed));

    if (! std::isfinite (value) || ! parameter.getText (value, 64).trim().equalsIgnoreCase (trimmed))
    {
        error = "cannot read \"" + trimmed + "\" as a value of " + describe (parameter);
        return std::nullopt;
    }
    return value;
}

juce::String applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    std::vector<std::pair<juce::RangedAudioParameter*, juce::String>> later;

    for (const auto& setting : settings)
    {
        auto* parameter = findParameter (processor, setting.id);
        if (parameter == nullptr)
        {
            const auto nearest = nearestParameterIds (processor, setting.id);
            return "unknown parameter ID \"" + setting.id + "\""
                 + (nearest.isEmpty() ? juce::String() : "; did you mean " + nearest.joinIntoString (", ") + "?")
                 + " (--list-parameters lists them all)";
        }

        // A later setting of the same parameter replaces one that waits.
        std::erase_if (later, [parameter] (const auto& waiting) { return waiting.first == parameter; });

        if (readsOtherSettings (processor, *parameter, setting.value))
            later.emplace_back (parameter, setting.value);
        else if (const auto error = applySetting (processor, *parameter, setting.value); error.isNotEmpty())
            return error;
    }

    for (const auto& [parameter, text] : later)
        if (const auto error = applySetting (processor, *parameter, text); error.isNotEmpty())
            return error;

    return {};
}
} // namespace vellaris::render
