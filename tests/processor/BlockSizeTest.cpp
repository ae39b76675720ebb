// With every parameter fixed, the sound does not depend on the host's block size: a bounce in
// blocks of 4096, a playback in blocks of 32 and one in blocks of 441 (not a multiple of any step
// the chain keeps) null against blocks of 512, for every type.
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
struct BlockSizeCase
{
    const char* name;
    std::map<juce::String, float> values;
};

constexpr double rate = 48000.0;
constexpr int frames = 36000; // 0.75 s: the first blocks and well into the tail, or the swell

/** Both output channels of 50 ms of noise and then silence, rendered offline in blocks of
    blockSize after preparing for that size. */
std::vector<float> render (const BlockSizeCase& c, int blockSize)
{
    VellarisProcessor processor;
    for (const auto& [id, value] : c.values)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    juce::Random random (5);
    std::vector<float> input ((size_t) (2 * frames), 0.0f);
    for (int i = 0; i < (int) (0.05 * rate); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input[(size_t) (ch * frames + i)] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);

    std::vector<float> output = input;
    float* channels[] { output.data(), output.data() + frames };
    juce::MidiBuffer midi;

    for (int offset = 0; offset < frames; offset += blockSize)
    {
        juce::AudioBuffer<float> block (channels, 2, offset, std::min (blockSize, frames - offset));
        processor.processBlock (block, midi);
    }
    return output;
}

class BlockSizes : public ::testing::TestWithParam<BlockSizeCase>
{
};
} // namespace

TEST_P (BlockSizes, RendersNullAgainstBlocksOf512)
{
    const auto& c = GetParam();
    const auto reference = render (c, 512);

    float referencePeak = 0.0f;
    for (const float x : reference)
        referencePeak = std::max (referencePeak, std::abs (x));
    ASSERT_GT (referencePeak, 1.0e-3f) << "nothing to compare";

    for (const int blockSize : { 32, 441, 4096 })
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

INSTANTIATE_TEST_SUITE_P (
    EveryType, BlockSizes,
    ::testing::Values (BlockSizeCase { "NUBRIA", { { "mix", 1.0f } } },
                       BlockSizeCase { "Hall", { { "reverb_type", 1.0f }, { "mix", 1.0f } } },
                       BlockSizeCase { "Plate", { { "reverb_type", 2.0f }, { "mix", 1.0f } } },
                       BlockSizeCase { "Chamber", { { "reverb_type", 3.0f }, { "mix", 1.0f } } },
                       BlockSizeCase { "Spring", { { "reverb_type", 4.0f }, { "mix", 1.0f } } },
                       BlockSizeCase { "Reverse", { { "reverb_type", 5.0f }, { "mix", 1.0f }, { "expanse", 0.1f } } },
                       BlockSizeCase { "Bloom", { { "reverb_type", 6.0f }, { "mix", 1.0f } } }),
    [] (const auto& info) { return std::string (info.param.name); });
