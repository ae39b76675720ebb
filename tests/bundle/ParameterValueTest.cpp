// How vellaris-render reads `--set id=value` against the processor's real parameters.
#include "ParameterSettings.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

namespace vellaris::testing
{
TEST (RenderParameterValues, ReadsPlainNumbersAndValueTexts)
{
    VellarisProcessor processor;

    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> plainValue;  // nothing: the text is refused
    };

    const Case cases[] {
        { "reverb_type",  "Hall",          1.0f },
        { "reverb_type",  "bloom",         6.0f },
        { "reverb_type",  "2",             2.0f },
        { "reverb_type",  "Cathedral",     std::nullopt },
        { "reverb_type",  "7",             std::nullopt },
        { "mix",          "0.5",           0.5f },
        { "mix",          " 1 ",           1.0f },
        { "mix",          "1.5",           std::nullopt },
        { "mix",          "abc",           std::nullopt },
        { "mix",          "",              std::nullopt },
        { "predelay",     "250 ms",        250.0f },
        { "expanse",      "0.1",           0.1f },
        { "expanse",      "40",            40.0f },
        { "expanse",      "0.09",          std::nullopt },
        { "input_gain",   "0.909",         0.909f },
        { "wet_pan_x",    "LEFT 25",       -0.25f },
        { "wet_pan_x",    "C",             0.0f },
        { "wet_pan_x",    "middle",        std::nullopt },
        { "shimmer_path", "Before Reverb", 1.0f },
        { "shimmer_path", "after reverb",  0.0f },
        { "shimmer_path", "maybe",         std::nullopt },
        { "filter_path",  "On",            1.0f },
        { "filter_path",  "0",             0.0f },
        // The whole text is the value: no trailing words, no other notations, nothing unbounded.
        { "predelay",     "250ms",         250.0f },
        { "wet_pan_x",    "left 25",       -0.25f },
        { "mix",          "1,5",           std::nullopt },
        { "mix",          "abc1",          std::nullopt },
        { "predelay",     "3 parsecs",     std::nullopt },
        { "wet_pan_x",    "LEFT 25 feet",  std::nullopt },
        { "mix",          "1e309",         std::nullopt },
        { "mix",          "nan",           std::nullopt },
        { "mix",          "-inf",          std::nullopt },
        { "mix",          "0x0.8p0",       std::nullopt },
        { "reverb_type",  "2.5",           std::nullopt },
        { "filter_path",  "0.7",           std::nullopt },
    };

    for (const auto& c : cases)
    {
        auto* parameter = processor.getParameterTree().getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;

        juce::String error;
        const auto value = render::parseParameterValue (*parameter, c.text, error);

        if (c.plainValue)
        {
            ASSERT_TRUE (value.has_value()) << c.id << "=" << c.text << ": " << error;
            EXPECT_NEAR (parameter->convertFrom0to1 (*value), *c.plainValue, 1.0e-3f) << c.id << "=" << c.text;
        }
        else
        {
            EXPECT_FALSE (value.has_value()) << c.id << "=" << c.text;
            EXPECT_TRUE (error.contains (c.id)) << error;
            EXPECT_TRUE (error.contains (juce::String (c.text).trim())) << error;
        }
    }
}

TEST (RenderParameterValues, AppliesSettingsInOrderAndNamesAnUnknownId)
{
    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();

    EXPECT_EQ (render::applyParameterSettings (processor, { { "reverb_type", "Hall" }, { "mix", "0.25" }, { "reverb_type", "Plate" } }), "");
    EXPECT_EQ (tree.getRawParameterValue ("reverb_type")->load(), 2.0f);
    EXPECT_NEAR (tree.getRawParameterValue ("mix")->load(), 0.25f, 1.0e-6f);

    EXPECT_EQ (render::applyParameterSettings (processor, { { "centre_mix", "0.5" }, { "mixx", "1" } }),
               "unknown parameter ID \"mixx\"; did you mean mix? (--list-parameters lists them all)");
    EXPECT_EQ (render::applyParameterSettings (processor, { { "zzzzzzzz", "1" } }),
               "unknown parameter ID \"zzzzzzzz\" (--list-parameters lists them all)");
}
} // namespace vellaris::testing
