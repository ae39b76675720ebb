/*
 * Builds the JSON that describes the editor's page: the initialisation data and event names from
 * its browser options, plus, for each parameter id, the relay's first update, the default and the
 * kind. Probes then drive each parameter through its relay's own slider listener and record the
 * plain value it ends at, capturing how the plug-in snaps or rounds. describeDrawnLayouts
 * separately turns each named layout into speaker layout JSON.
 */
#include "PageFixture.h"

#include "LayoutChoice.h"

#include "common/ParameterIds.h"
#include "editor/BrowserOptions.h"
#include "editor/InitialisationData.h"
#include "editor/VellarisEditor.h"
#include "processor/SpeakerLayoutJson.h"
#include "processor/VellarisProcessor.h"

namespace vellaris::pagefixture
{
namespace
{
    juce::var pair (const juce::var& first, const juce::var& second)
    {
        // A two-element array, used for both key/value pairs and probe/result pairs.
        return juce::Array<juce::var> { first, second };
    }

    juce::var relayEvent (const juce::String& type, std::optional<float> value = std::nullopt)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("eventType", type);
        // Events sent without a value carry no "value" property at all.
        if (value)
            object->setProperty ("value", *value);
        return object;
    }

    // Choices round halves to even; the others snap with their interval or their own rule.
    juce::String kindOf (const juce::RangedAudioParameter& parameter)
    {
        // Choice and bool are tested first. Every other parameter type, an int one included,
        // reports "float".
        if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
            return "choice";
        if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
            return "bool";
        return "float";
    }
} // namespace

juce::var initialRelayUpdate (const juce::RangedAudioParameter& parameter, float relayValue)
{
    auto* update = new juce::DynamicObject();
    update->setProperty ("properties", vellaris::editor::makeRelayProperties (parameter));
    update->setProperty ("value", relayValue);
    return update;
}

juce::Array<float> probeValues (const juce::NormalisableRange<float>& range)
{
    const auto span = range.end - range.start;
    // The probes are the range's ends, points a tenth of the span past each end, and seven
    // fractions inside. For example, 0..10 gives -1, 0, 10, 11, 0.0049, 0.123456, 2.9, 5, 5.004,
    // 7.77777 and 9.9951.
    juce::Array<float> values { range.start - 0.1f * span, range.start, range.end, range.end + 0.1f * span };
    for (auto fraction : { 0.00049f, 0.0123456f, 0.29f, 0.5f, 0.5004f, 0.777777f, 0.99951f })
        values.add (range.start + fraction * span);
    return values;
}

juce::var describePage (VellarisEditor& editor, const juce::String& layoutName)
{
    const auto options = vellaris::editor::buildBrowserOptions (editor);

    juce::Array<juce::var> initialisationData;
    for (const auto& [key, value] : options.getInitialisationData())
        initialisationData.add (pair (key, value));

    // The relays' own listeners are how the page's values reach the parameters.
    std::map<juce::String, juce::WebBrowserComponent::NativeEventListener> relayListeners;
    juce::Array<juce::var> events;
    for (const auto& [event, listener] : options.getEventListeners())
    {
        // Slider relay listeners are keyed by the text after the prefix, which the probe loop
        // below looks up as the parameter id. All other events are only listed by name.
        if (event.toString().startsWith ("__juce__slider"))
            relayListeners[event.toString().fromFirstOccurrenceOf ("__juce__slider", false, false)] = listener;
        else
            events.add (event.toString());
    }

    auto& tree = editor.getProcessor().getParameterTree();
    const auto& ids = vellaris::params::getParameterIdList();
    auto& relays = editor.getRelays();

    juce::Array<juce::var> parameterIds;
    auto* parameters = new juce::DynamicObject();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // relays[i] is taken as the relay for ids[i]. An id the tree lacks is still listed in
        // parameterIds but gets no entry.
        auto* parameter = tree.getParameter (ids[i]);
        parameterIds.add (ids[i]);
        if (parameter == nullptr)
            continue;

        auto entry = initialRelayUpdate (*parameter, relays[i]->getValue());
        // The default is stored as a plain value, converted from the 0..1 form the parameter
        // reports.
        entry.getDynamicObject()->setProperty ("default", parameter->convertFrom0to1 (parameter->getDefaultValue()));
        entry.getDynamicObject()->setProperty ("kind", kindOf (*parameter));
        parameters->setProperty (ids[i], entry);
    }

    // Probing sets the parameters, so it comes after every initial value was read.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto* parameter = tree.getParameter (ids[i]);
        const auto listener = relayListeners.find (ids[i]);
        // A parameter without a matching slider listener keeps its entry but gets no probes.
        if (parameter == nullptr || listener == relayListeners.end())
            continue;

        juce::Array<juce::var> probes;
        for (auto value : probeValues (parameter->getNormalisableRange()))
        {
            // The relay echoes the parameter's new value, and only when the parameter moved.
            listener->second (relayEvent ("valueChanged", value));
            // Each probe pairs the value sent with the plain value the parameter then holds.
            probes.add (pair (value, parameter->convertFrom0to1 (parameter->getValue())));
        }
        // The var returned shares the entry's DynamicObject, so "probes" lands in the entry stored
        // in parameters.
        parameters->getProperty (ids[i]).getDynamicObject()->setProperty ("probes", probes);
    }

    auto* page = new juce::DynamicObject();
    page->setProperty ("layout", layoutName);
    page->setProperty ("initialisationData", initialisationData);
    page->setProperty ("events", events);
    page->setProperty ("parameterIds", parameterIds);
    page->setProperty ("parameters", parameters);
    return page;
}
juce::var describeDrawnLayouts (juce::String& missing)
{
    static const juce::StringArray names { "Mono", "Stereo", "2.1", "3.0", "3.1", "Quad", "5.0", "5.1", "5.1.2", "5.1.4", "7.1",
                                           "7.1.2", "7.0.4", "7.1.4", "9.1", "9.1.2", "9.1.4", "9.1.6" };
    auto* layouts = new juce::DynamicObject();
    for (const auto& name : names)
    {
        // Mono comes straight from JUCE; every other name goes through outputLayoutNamed. The
        // first unknown name stops the loop, is stored in missing, and makes the result an empty
        // var.
        const auto set = name == "Mono" ? std::optional (juce::AudioChannelSet::mono()) : vellaris::render::outputLayoutNamed (name);
        if (! set)
        {
            missing = name;
            return {};
        }
        // The text VellarisProcessor::getSpeakerLayoutJson makes of its prepared layout.
        layouts->setProperty (name, layoutToJson (buildSpeakerLayout (*set)));
    }
    return layouts;
}
} // namespace vellaris::pagefixture
