// Meters, the channel monitor and the spectrum analyser of the block road.
#include "VellarisProcessor.h"

vellaris::MeteredChannels VellarisProcessor::getMeteredChannelPair() const
{
    // A layout without multiple channels meters the default channel pair.
    if (! surroundEngine.isMultiChannel())
        return {};

    // The viewed pair, surroundPair, picks its two outputs from the engine's pair map.
    return vellaris::meteredChannelsOf (surroundEngine.getPairMap(), surroundPair.load (std::memory_order_relaxed));
}

void VellarisProcessor::updateInputMeters (const juce::AudioBuffer<float>& buffer)
{
    // Input and output meters use the same pair lookup, over the whole block.
    meters.measureInput (buffer, getMeteredChannelPair(), buffer.getNumSamples());
}

void VellarisProcessor::updateOutputMeters (const juce::AudioBuffer<float>& buffer)
{
    meters.measureOutput (buffer, getMeteredChannelPair(), buffer.getNumSamples());
}

void VellarisProcessor::applyMonitorStage (juce::AudioBuffer<float>& buffer)
{
    monitor.process (buffer, buffer.getNumSamples());
}

void VellarisProcessor::feedAnalyser (const juce::AudioBuffer<float>& buffer)
{
    analyser.pushBlockMean (buffer, buffer.getNumSamples());
}
