// With every parameter fixed, the sound does not depend on how the host cuts its blocks: the wet
// output of every factory preset, and of settings that put the shimmer loop before and after the
// reverb with ascend, descend and ducking on every type, nulls against blocks of 512 in blocks of
// 1, 32, 97, 441, 3000, 4096 and 8192, from the first sample well into the tail.
#include "presets/PresetManager.h"
#include "processor/ParameterLayout.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace
{
struct BlockSizeCase
{
    std::string name;
    int factoryPreset = -1; // applied first, when not -1
    std::map<juce::String, float> values;
    juce::AudioChannelSet output = juce::AudioChannelSet::stereo();
};

void PrintTo (const BlockSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr double rate = 48000.0;
constexpr int frames = 72000;      // 1.5 s: the swell, the shimmer's climb and well into the tail
constexpr int burstFrames = 12000; // 0.25 s of noise, then silence

/** Every output channel, wet only, rendered offline in blocks of blockSize after preparing for
    that size. */
std::vector<float> render (const BlockSizeCase& c, int blockSize)
{
    VellarisProcessor processor;
    juce::AudioProcessor::BusesLayout layouts;
    layouts.inputBuses.add (juce::AudioChannelSet::stereo());
    layouts.outputBuses.add (c.output);
    EXPECT_TRUE (processor.setBusesLayout (layouts)) << c.name;
    if (c.factoryPreset >= 0)
        PresetManager (processor.getParameterTree()).loadFactoryPreset (c.factoryPreset);

    auto values = c.values;
    values.emplace ("mix", 1.0f);
    for (const auto& [id, value] : values)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    const int numChannels = c.output.size();
    juce::Random random (5);
    std::vector<float> output ((size_t) (numChannels * frames), 0.0f);
    for (int i = 0; i < burstFrames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            output[(size_t) (ch * frames + i)] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);

    std::vector<float*> channels;
    for (int ch = 0; ch < numChannels; ++ch)
        channels.push_back (output.data() + ch * frames);
    juce::MidiBuffer midi;

    for (int offset = 0; offset < frames; offset += blockSize)
    {
        juce::AudioBuffer<float> block (channels.data(), numChannels, offset, std::min (blockSize, frames - offset));
        processor.processBlock (block, midi);
    }
    return output;
}

std::vector<BlockSizeCase> everyCase()
{
    std::vector<BlockSizeCase> cases;
    for (int preset = 0; preset < PresetManager::getNumFactoryPresets(); ++preset)
        cases.push_back ({ PresetManager::getFactoryPresetName (preset).retainCharacters (
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789").toStdString(),
                           preset, {} });

    // Each type with the shimmer loop, octave down and ducking, the loop before the reverb on
    // every other type.
    for (int type = 0; type < twdsp::numReverbTypes; ++type)
        cases.push_back ({ std::string ("Shimmer") + vellaris::params::reverbTypeNames[(size_t) type], -1,
                           { { "reverb_type", (float) type },
                             { "expanse", type == twdsp::indexOfReverbType (twdsp::ReverbType::reverse) ? 0.6f : 2.4f },
                             { "ascend", 0.6f },
                             { "descend", 0.5f },
                             { "shimmer", 0.6f },
                             { "shimmer_path", (float) (type % 2) },
                             { "ducking_amount", 0.5f } } });

    // Both positions away from the centre glide there from the first block, in stereo and around.
    const std::map<juce::String, float> positions { { "wet_pan_x", -0.6f }, { "wet_pan_y", -0.5f },
                                                    { "source_pan_x", 0.7f }, { "mix", 0.5f } };
    cases.push_back ({ "PositionsStereo", 1, positions });
    cases.push_back ({ "PositionsFivePointOne", 7, positions, juce::AudioChannelSet::create5point1() });
    cases.push_back ({ "PositionsSevenPointOnePointFour", 22, positions, juce::AudioChannelSet::create7point1point4() });
    return cases;
}

class BlockSizes : public ::testing::TestWithParam<BlockSizeCase>
{
};
} // namespace

TEST_P (BlockSizes, WetNullsAgainstBlocksOf512)
{
    const auto& c = GetParam();
    const auto reference = render (c, 512);

    float referencePeak = 0.0f;
    for (const float x : reference)
        referencePeak = std::max (referencePeak, std::abs (x));
    ASSERT_GT (referencePeak, 1.0e-3f) << "nothing to compare";

    for (const int blockSize : { 1, 32, 97, 441, 3000, 4096, 8192 })
    {
        const auto rendered = render (c, blockSize);
        float peakDifference = 0.0f;
        int worst = 0;
        for (size_t i = 0; i < rendered.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (rendered[i]));
            if (std::abs (rendered[i] - reference[i]) > peakDifference)
            {
                peakDifference = std::abs (rendered[i] - reference[i]);
                worst = (int) (i % frames);
            }
        }
        EXPECT_LT (peakDifference, 1.0e-5f) << "blocks of " << blockSize << ": "
                                            << juce::Decibels::gainToDecibels (peakDifference, -400.0f)
                                            << " dBFS, worst at sample " << worst;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPresetAndType, BlockSizes, ::testing::ValuesIn (everyCase()),
                          [] (const auto& info) { return info.param.name; });
