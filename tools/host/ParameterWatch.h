#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace vellaris::host
{
/** The hosted plug-in's parameters as the host sees them, found by the plug-in's own IDs, and the
    gestures the plug-in opens and closes on them through the VST3 component handler. Message thread. */
class ParameterWatch : private juce::AudioProcessorListener
{
public:
    explicit ParameterWatch (juce::AudioPluginInstance& instance);
    ~ParameterWatch() override;

    /** The parameter whose ID the plug-in declared as `id`; nullptr when there is none. */
    juce::AudioProcessorParameter* find (const juce::String& id) const;

    int gestureBegins (int parameterIndex) const;
    int gestureEnds (int parameterIndex) const;
    /** Begins and ends on every parameter but these. */
    int gesturesOnOtherParameters (const juce::Array<int>& parameterIndices) const;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    juce::AudioPluginInstance& instance;
    juce::CriticalSection lock;
    std::map<int, int> begins, ends;
};
} // namespace vellaris::host
