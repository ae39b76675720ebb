/*
 * Counts the change gestures the hosted plug-in begins and ends on each parameter index, and finds
 * the instance's parameters by the plug-in's own string IDs. The constructor registers this object
 * as a listener on the instance and the destructor removes it, so the instance must outlive it.
 * The listener callbacks write two per-index maps and the query methods read them, all under the
 * same lock.
 */
#include "ParameterWatch.h"

namespace vellaris::host
{
ParameterWatch::ParameterWatch (juce::AudioPluginInstance& hosted) : instance (hosted)
{
    instance.addListener (this);
}

ParameterWatch::~ParameterWatch()
{
    instance.removeListener (this);
}

juce::AudioProcessorParameter* ParameterWatch::find (const juce::String& id) const
{
    // JUCE's VST3 wrapper numbers each parameter by a hash of its ID; the host sees only the number.
    const auto vstId = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));
    // Parameters that are not HostedAudioProcessorParameter are skipped, and the first whose ID
    // matches is returned.
    for (auto* parameter : instance.getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == vstId)
                return parameter;
    return nullptr;
}

int ParameterWatch::gestureBegins (int parameterIndex) const
{
    const juce::ScopedLock scope (lock);
    const auto found = begins.find (parameterIndex);
    // An index never reported reads as zero, and find adds no entry for it.
    return found != begins.end() ? found->second : 0;
}

int ParameterWatch::gestureEnds (int parameterIndex) const
{
    const juce::ScopedLock scope (lock);
    const auto found = ends.find (parameterIndex);
    return found != ends.end() ? found->second : 0;
}

int ParameterWatch::gesturesOnOtherParameters (const juce::Array<int>& parameterIndices) const
{
    const juce::ScopedLock scope (lock);
    int count = 0;
    // Begins and ends are summed together.
    for (const auto* counts : { &begins, &ends })
        for (const auto& [index, n] : *counts)
            if (! parameterIndices.contains (index))
                count += n;
    return count;
}

void ParameterWatch::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    const juce::ScopedLock scope (lock);
    ++begins[parameterIndex];
}

void ParameterWatch::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    const juce::ScopedLock scope (lock);
    ++ends[parameterIndex];
}
} // namespace vellaris::host
