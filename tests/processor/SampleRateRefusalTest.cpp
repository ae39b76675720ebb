// A sample rate the effect does not play is refused: the engine is left as it was, blocks pass
// their input on without touching it, and the log says so once. The same holds for blocks that
// come before any preparation.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::AudioBuffer<float> sine (int samples, int offset)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = 0.3f * std::sin (0.05f * static_cast<float> (offset + i));
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, -0.5f * x);
    }
    return buffer;
}

/** Blocks of a sine through the processor; true when every output sample equals its input. */
bool passesInputUnchanged (VellarisProcessor& processor, int blocks = 20, int blockSize = 256)
{
    juce::MidiBuffer midi;
    bool unchanged = true;

    for (int block = 0; block < blocks; ++block)
    {
        const auto input = sine (blockSize, block * blockSize);
        auto buffer = input;
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                unchanged = unchanged && buffer.getSample (c, i) == input.getSample (c, i);
    }
    return unchanged;
}

int linesContaining (VellarisProcessor& processor, const juce::String& text)
{
    int count = 0;
    for (const auto& line : processor.getDiagnostics().copyLogRing())
        count += line.contains (text) ? 1 : 0;
    return count;
}

struct RefusedRate
{
    const char* name;
    double rate;
    const char* logged; // the rate as the log line writes it
};

void PrintTo (const RefusedRate& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedRates : public ::testing::TestWithParam<RefusedRate>
{
};
} // namespace

TEST (SampleRateRefusal, blocksBeforeAnyPreparationPassTheirCleanedInput)
{
    VellarisProcessor processor;
    EXPECT_TRUE (passesInputUnchanged (processor));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0) << "a pass-through asks for no tail";

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 5, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 6, 0.25f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 5), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 6), 0.25f);
}

// Prepared and playing at 48 kHz, then asked twice for the rate of the case: its blocks pass the
// input on, the log holds one line; a playable rate afterwards plays again.
TEST_P (RefusedRates, leaveTheEngineAsItWasAndPassTheInputOn)
{
    const auto& c = GetParam();
    VellarisProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    ASSERT_FALSE (passesInputUnchanged (processor));
    EXPECT_EQ (processor.getTailLengthSeconds(), 60.0);

    processor.prepareToPlay (c.rate, 256);
    processor.prepareToPlay (c.rate, 512);
    EXPECT_TRUE (passesInputUnchanged (processor));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // Nor any latency: the host reads none, and is told of none.
    EXPECT_EQ (processor.getHostLatencySamples(), 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getSurroundEngine().getEngine (0).getSampleRate(), 48000.0);

    const auto line = juce::String ("prepare refused: sample rate ") + c.logged + " Hz is outside 8000-768000 Hz";
    EXPECT_EQ (linesContaining (processor, line), 1) << processor.getDiagnostics().copyLogRing().joinIntoString ("\n");

    processor.prepareToPlay (44100.0, 256);
    EXPECT_FALSE (passesInputUnchanged (processor));
    EXPECT_EQ (processor.getSurroundEngine().getEngine (0).getSampleRate(), 44100.0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 60.0);
}

INSTANTIATE_TEST_SUITE_P (
    Processor, RefusedRates,
    ::testing::Values (RefusedRate { "zero", 0.0, "0" },
                       RefusedRate { "negative", -48000.0, "-48000" },
                       RefusedRate { "nan", std::numeric_limits<double>::quiet_NaN(), "nan" },
                       RefusedRate { "infinite", std::numeric_limits<double>::infinity(), "inf" },
                       RefusedRate { "justBelowTheLowest", 7999.5, "7999.5" },
                       RefusedRate { "justAboveTheHighest", 768000.5, "768000.5" },
                       RefusedRate { "threeMegahertz", 3.0e6, "3000000" },
                       RefusedRate { "fourGigahertz", 4.0e9, "4000000000" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A host whose setup was refused and that activates the plug-in anyway prepares it at the rate it
// had before: that preparation is refused too, until the host sets up a playable rate.
TEST (SampleRateRefusal, aRefusedHostSetupStandsUntilTheHostSetsUpAnother)
{
    VellarisProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    EXPECT_FALSE (processor.acceptsHostSampleRate (4.0e9));
    processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (passesInputUnchanged (processor));
    EXPECT_EQ (linesContaining (processor, "prepare refused"), 1);

    EXPECT_TRUE (processor.acceptsHostSampleRate (96000.0));
    processor.prepareToPlay (96000.0, 256);
    EXPECT_FALSE (passesInputUnchanged (processor));
    EXPECT_TRUE (processor.acceptsHostSampleRate (8000.0));
    EXPECT_TRUE (processor.acceptsHostSampleRate (768000.0));
}
