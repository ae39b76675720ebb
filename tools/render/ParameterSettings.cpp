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
} // namespace

std::optional<float> parseParameterValue (const juce::RangedAudioParameter& parameter, const juce::String& text,
                                          juce::String& error)
{
    const auto trimmed = text.trim();
    const auto& range = parameter.getNormalisableRange();
    const auto valueTexts = parameter.getAllValueStrings();
    const auto* unit = displayUnitOf (parameter.getParameterID());

    // A number in the parameter's own units, or a number with the unit the editor shows it in.
    auto number = parseNumber (trimmed);
    if (! number && unit != nullptr)
        number = parseWithUnit (*unit, trimmed);

    if (number)
    {
        // Compared in the parameter's own precision, so typed ends such as 0.1 are inside.
        const auto value = static_cast<float> (*number);

        if (! std::isfinite (value) || value < range.start || value > range.end)
        {
            error = "value " + trimmed + " is outside " + describe (parameter) + "'s range " + rangeText (parameter);
            return std::nullopt;
        }

        if (! valueTexts.isEmpty() && value != std::floor (value))
        {
            error = "value " + trimmed + " of " + describe (parameter) + " is not a whole number";
            return std::nullopt;
        }

        return parameter.convertTo0to1 (value);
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

        juce::String error;
        const auto value = parseParameterValue (*parameter, setting.value, error);
        if (! value)
            return error;

        parameter->setValueNotifyingHost (*value);
    }
    return {};
}
} // namespace vellaris::render
