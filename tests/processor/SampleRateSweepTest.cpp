// Every reverb type stays bounded at every sample rate the effect plays (8 kHz to 768 kHz; others
// are refused): a 0 dBFS input never comes out above +6 dBFS and never turns non-finite (which
// would mute the output).
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
struct Setting
{
    const char* name;
    std::map<juce::String, float> values;
};

const Setting defaultSound { "default", {} };

// Every stage of the chain running, with each frequency control at the top of its range.
const Setting everyStage { "every stage",
                           { { "drive", 1.0f }, { "drive_mode", 1.0f }, { "drive_band", 1.0f }, { "drive_freq", 20000.0f },
                             { "drive_slope", 1.0f }, { "nubria", 1.0f }, { "hiss", 1.0f }, { "derez", 0.5f },
                             { "shimmer", 0.5f }, { "ascend", 0.5f }, { "descend", 0.5f }, { "lpf_freq", 20000.0f },
                             { "hpf_freq", 1000.0f }, { "tilt_eq", 6.0f }, { "filter_path", 1.0f },
                             { "ducking_amount", 0.5f }, { "mod_depth", 1.0f }, { "mod_rate", 10.0f }, { "char_pos", 1.0f } } };

void setParameter (VellarisProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct Outcome
{
    float peak = 0.0f;
    int nonFiniteBlocks = 0;
};

/** A second of full-scale noise (at most 24000 samples: a runaway grows per sample, so faster
    rates would only add cost), then a quarter of that in silence. */
Outcome render (const Setting& setting, int reverbType, double rate)
{
    VellarisProcessor processor;
    for (const auto& [id, value] : setting.values)
        setParameter (processor, id, value);
    setParameter (processor, "reverb_type", static_cast<float> (reverbType));

    constexpr int blockSize = 256;
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (reverbType + 1);
    const int noiseSamples = std::min (static_cast<int> (rate), 24000);
    const int total = noiseSamples + noiseSamples / 4;

    Outcome outcome;
    for (int done = 0; done < total; done += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, done + i < noiseSamples ? random.nextFloat() * 2.0f - 1.0f : 0.0f);

        processor.processBlock (buffer, midi);
        outcome.peak = std::max (outcome.peak, buffer.getMagnitude (0, blockSize));
    }
    outcome.nonFiniteBlocks = processor.getDiagnostics().getStatistics().nonFiniteBlocks.load();
    return outcome;
}
} // namespace

TEST (SampleRateSweep, everyTypeStaysBoundedFromEightKilohertzTo768)
{
    // Octaves from the lowest playable rate to the highest.
    const double rates[] { 8000.0, 16000.0, 32000.0, 64000.0, 128000.0, 384000.0, 768000.0 };
    const float limit = juce::Decibels::decibelsToGain (6.0f);

    for (const double rate : rates)
    {
        for (int type = 0; type < 7; ++type)
        {
            // The stage-heavy setting runs once per rate, on a type that changes with the rate.
            const bool stages = type == static_cast<int> (std::lround (std::log2 (rate))) % 7;
            for (const auto* setting : { &defaultSound, &everyStage })
            {
                if (setting == &everyStage && ! stages)
                    continue;

                const auto outcome = render (*setting, type, rate);
                const auto where = juce::String (setting->name) + ", type " + juce::String (type) + " at "
                                 + juce::String (rate) + " Hz: peak " + juce::String (juce::Decibels::gainToDecibels (outcome.peak), 1)
                                 + " dBFS";
                EXPECT_LE (outcome.peak, limit) << where;
                EXPECT_EQ (outcome.nonFiniteBlocks, 0) << where;
            }
        }
    }
}
