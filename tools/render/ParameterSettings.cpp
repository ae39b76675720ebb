#include "ParameterSettings.h"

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

    if (const auto number = parseNumber (trimmed))
    {
        // Compared in the parameter's own precision, so typed ends such as 0.1 are inside.
        const auto value = static_cast<float> (*number);

        if (value < range.start || value > range.end)
        {
            error = "value " + trimmed + " is outside " + describe (parameter) + "'s range "
                  + juce::String (range.start) + " to " + juce::String (range.end);
            return std::nullopt;
        }
        return parameter.convertTo0to1 (value);
    }

    // Choices and switches: one of the texts the parameter shows.
    if (const auto valueTexts = parameter.getAllValueStrings(); ! valueTexts.isEmpty())
    {
        for (int i = 0; i < valueTexts.size(); ++i)
            if (valueTexts[i].equalsIgnoreCase (trimmed))
                return valueTexts.size() > 1 ? static_cast<float> (i) / static_cast<float> (valueTexts.size() - 1) : 0.0f;

        error = "\"" + trimmed + "\" is not a value of " + describe (parameter) + " (" + valueTexts.joinIntoString (", ") + ")";
        return std::nullopt;
    }

    // Continuous values: the parameter's own parser reads texts such as "250 ms" or "LEFT 25". Its
    // parsers accept anything, so a text without digits counts only when it is a text the parameter
    // itself shows (such as "C" for the centre).
    const float value = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (trimmed));
    const bool hasDigits = trimmed.containsAnyOf ("0123456789");

    if (! hasDigits && ! parameter.getText (value, 64).trim().equalsIgnoreCase (trimmed))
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
            return "unknown parameter ID \"" + setting.id + "\"";

        juce::String error;
        const auto value = parseParameterValue (*parameter, setting.value, error);
        if (! value)
            return error;

        parameter->setValueNotifyingHost (*value);
    }
    return {};
}
} // namespace vellaris::render
