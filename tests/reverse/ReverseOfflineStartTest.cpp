// An offline bounce renders the reversed response before the block that needs it, so Reverse
// plays it from that very block: no forward hit of the core ahead of the swell, whether the
// bounce starts in Reverse or switches to it later, at any mix and on every speaker pair.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct OfflineStartCase
{
    const char* name;
    float mix;
    juce::AudioChannelSet output;
    int reverseFromBlock; // NUBRIA before it; the impulse arrives with the change
};

class ReverseOfflineStart : public ::testing::TestWithParam<OfflineStartCase>
{
};

void setParameter (VellarisProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float decibels (float gain) { return juce::Decibels::gainToDecibels (gain, -400.0f); }
} // namespace

TEST_P (ReverseOfflineStart, NothingSoundsBeforeTheSwellAndItPeaksAtItsEnd)
{
    const auto& c = GetParam();
    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout layouts;
    layouts.inputBuses.add (juce::AudioChannelSet::stereo());
    layouts.outputBuses.add (c.output);
    ASSERT_TRUE (processor.setBusesLayout (layouts));
    setParameter (processor, "mix", c.mix);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, block);

    const int channels = c.output.size();
    const int impulseAt = c.reverseFromBlock * block;
    const int latency = processor.getLatencySamples();
    const int frames = impulseAt + (int) (5.5 * rate);
    juce::AudioBuffer<float> output (channels, frames);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    float renderSeconds = 0.0f;

    for (int at = 0; at < frames; at += block)
    {
        if (at == impulseAt)
            setParameter (processor, "reverb_type", 5.0f);

        buffer.clear();
        if (at == impulseAt)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, 0, 1.0f);
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
            output.copyFrom (ch, at, buffer, ch, 0, std::min (block, frames - at));
        if (at == impulseAt)
            renderSeconds = processor.getSurroundEngine().getEngine (0).getReverseStage().renderSnapshot().renderSeconds;
    }

    // After the dry impulse and up to 100 ms, only the quiet start of the reversed tail may sound.
    const int start = impulseAt + latency;
    float early = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        early = std::max (early, output.getMagnitude (ch, start + 1, (int) (0.1 * rate)));
    EXPECT_LT (decibels (early), -60.0f) << "the wet before the swell";

    // The swell peaks in the last tenth of the response's length after the impulse.
    int peakAt = 0;
    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = start + (int) (0.1 * rate); i < frames; ++i)
            if (std::abs (output.getSample (ch, i)) > peak)
            {
                peak = std::abs (output.getSample (ch, i));
                peakAt = i;
            }

    const double where = (peakAt - start) / rate / renderSeconds;
    EXPECT_GT (decibels (peak), -40.0f);
    EXPECT_GE (where, 0.9) << "peak at " << (peakAt - start) / rate << " s of " << renderSeconds << " s";
    EXPECT_LE (where, 1.0) << "peak at " << (peakAt - start) / rate << " s of " << renderSeconds << " s";
    std::printf ("%s: before the swell %.1f dBFS, swell peak %.1f dBFS at %.3f s (%.3f of %.2f s)\n", c.name,
                 decibels (early), decibels (peak), (peakAt - start) / rate, where, renderSeconds);
}

INSTANTIATE_TEST_SUITE_P (
    MixesLayoutsAndChanges, ReverseOfflineStart,
    ::testing::Values (OfflineStartCase { "stereoMix1FromTheStart", 1.0f, juce::AudioChannelSet::stereo(), 0 },
                       OfflineStartCase { "stereoMixHalfFromBlock50", 0.5f, juce::AudioChannelSet::stereo(), 50 },
                       OfflineStartCase { "surroundMix1FromBlock50", 1.0f, juce::AudioChannelSet::create5point1(), 50 },
                       OfflineStartCase { "surroundMixHalfFromTheStart", 0.5f, juce::AudioChannelSet::create5point1(), 0 }),
    [] (const auto& info) { return std::string (info.param.name); });
