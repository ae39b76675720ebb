#pragma once

#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter layout in a bare processor, with an active-pairs mask the test controls. */
class ParameterHost : public juce::AudioProcessor
{
public:
    explicit ParameterHost (bool withMask = true)
        : tree (*this, nullptr, "VellarisParameters",
                vellaris::params::createParameterLayout (withMask ? &mask : nullptr))
    {
    }

    vellaris::params::ActivePairMask mask { 0x1FF };
    juce::AudioProcessorValueTreeState tree;

    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
