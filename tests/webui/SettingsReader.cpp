// Answers the page's unit tests with what the native side makes of the page's numbers: reads a
// JSON array of requests on standard input and writes a JSON array of answers, one for each.
//   {"units": true}                        every parameter with a display unit, ID to its symbol
//                                          and its range in the unit: [symbol, lowest, highest]
//   {"set": [[id, text], ...]}             the render tool's --set on a processor at its defaults:
//                                          {"values": {id: real value}} or {"error": text}
//   {"relay": id, "value": x}              what the editor's parameter attachment makes of x
//                                          arriving from the page's relay: {"value": real value}
//   {"decay": [type, setting, dimension, diffusion, modDepth]}
//                                          the plug-in's decay for the algorithm type and the
//                                          seconds the render tool shows: {"plugin": s, "tool": s}
#include "ExpanseSeconds.h"
#include "ParameterSettings.h"
#include "ParameterUnits.h"
#include "dsp/core/DecayCalibration.h"
#include "processor/VellarisProcessor.h"

#include <iostream>
#include <iterator>

namespace
{
using namespace vellaris;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* result = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        result->setProperty (name, value);
    return juce::var (result);
}

class Reader
{
public:
    juce::var answer (const juce::var& request)
    {
        if (request.hasProperty ("units"))
            return units();
        if (request.hasProperty ("set"))
            return set (*request["set"].getArray());
        if (request.hasProperty ("relay"))
            return relay (request["relay"].toString(), (double) request["value"]);
        if (request.hasProperty ("decay"))
            return decay (*request["decay"].getArray());
        return object ({ { "error", "unknown request" } });
    }

private:
    juce::var units()
    {
        auto* result = new juce::DynamicObject();
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (const auto unit = render::displayUnitOf (processor, ranged->getParameterID()))
                {
                    const auto [lowest, highest] = unit->rangeOf (ranged->getNormalisableRange());
                    result->setProperty (ranged->getParameterID(), juce::Array<juce::var> { unit->symbol, lowest, highest });
                }
        return object ({ { "units", juce::var (result) } });
    }

    juce::var set (const juce::Array<juce::var>& pairs)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        std::vector<render::ParameterSetting> settings;
        for (const auto& pair : pairs)
            settings.push_back ({ pair[0].toString(), pair[1].toString() });

        if (const auto error = render::applyParameterSettings (processor, settings); error.isNotEmpty())
            return object ({ { "error", error } });

        auto* values = new juce::DynamicObject();
        for (const auto& setting : settings)
            values->setProperty (setting.id, realValue (*tree().getParameter (setting.id)));
        return object ({ { "values", juce::var (values) } });
    }

    juce::var relay (const juce::String& id, double value)
    {
        // As WebSliderParameterAttachment does with the relay's float.
        auto& parameter = *tree().getParameter (id);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (static_cast<float> (value)));
        return object ({ { "value", realValue (parameter) } });
    }

    juce::var decay (const juce::Array<juce::var>& sound)
    {
        const auto type = twdsp::reverbTypeOfIndex ((int) sound[0]);
        const double setting = sound[1], dimension = sound[2], diffusion = sound[3], modDepth = sound[4];
        const render::ExpanseSeconds seconds ({ type, dimension, diffusion, modDepth });
        return object ({ { "plugin", twdsp::DecayCalibration::typeRt60 (type, setting, dimension, diffusion, modDepth) },
                         { "tool", seconds.secondsOf (setting) } });
    }

    juce::AudioProcessorValueTreeState& tree() { return processor.getParameterTree(); }

    static double realValue (const juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    VellarisProcessor processor;
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string input { std::istreambuf_iterator<char> (std::cin), std::istreambuf_iterator<char>() };
    const auto requests = juce::JSON::parse (juce::String (input));
    if (! requests.isArray())
    {
        std::cerr << "vellaris_webui_settings_reader: standard input holds no JSON array\n";
        return 2;
    }

    Reader reader;
    juce::Array<juce::var> answers;
    for (const auto& request : *requests.getArray())
        answers.add (reader.answer (request));

    std::cout << juce::JSON::toString (answers, true, 17) << std::endl;
    return 0;
}
