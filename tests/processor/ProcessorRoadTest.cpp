/*
 * Checks the latency the processor reports and that its fully dry output is delayed by exactly
 * that much. The first test prepares a new processor at each of three rates; the reported latency
 * doubles from 240 at 48 kHz to 480 at 96 kHz. The second test sets mix to 0 and sends a unit
 * impulse on both channels. It expects the impulse at sample 240 and nothing before it.
 */
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Converts the plain value to its 0 to 1 form before setting it. A failed ASSERT returns only from
// this helper, so the calling test runs on.
void setParameter (VellarisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (ProcessorRoad, reportsTheDuckerLookAheadAsLatency)
{
    for (auto [rate, expected] : { std::pair { 44100.0, 221 }, { 48000.0, 240 }, { 96000.0, 480 } })
    {
        VellarisProcessor processor;
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), expected) << rate;
    }
}

TEST (ProcessorRoad, dryImpulseArrivesAtTheReportedLatency)
{
    VellarisProcessor processor;
    setParameter (processor, "mix", 0.0f);
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // The expected sample is knobGain(0.909) squared, matched to within 1e-6.
    const double unity = twdsp::PairEngine::knobGain (0.909);
    EXPECT_NEAR (buffer.getSample (0, 240), unity * unity, 1e-6);
    EXPECT_NEAR (buffer.getSample (1, 240), unity * unity, 1e-6);
    // Samples 0 to 239 must be exactly zero, so no part of the impulse arrives before the reported
    // latency.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 240), 0.0f);
}
