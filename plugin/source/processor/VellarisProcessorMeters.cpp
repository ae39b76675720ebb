// Meters, the channel monitor and the spectrum analyser of the block road.
#include "VellarisProcessor.h"

void VellarisProcessor::updateInputMeters (const juce::AudioBuffer<float>&) {}

void VellarisProcessor::updateOutputMeters (const juce::AudioBuffer<float>&) {}

void VellarisProcessor::applyMonitorStage (juce::AudioBuffer<float>&) {}

void VellarisProcessor::feedAnalyser (const juce::AudioBuffer<float>&) {}

float VellarisProcessor::monitorTargetGain (int) const { return 1.0f; }
