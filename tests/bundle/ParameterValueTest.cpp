// How vellaris-render reads `--set id=value` against the processor's real parameters.
#include "ParameterList.h"
#include "ParameterSettings.h"
#include "ParameterUnits.h"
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
        // With the unit the editor shows, read as the editor reads a typed value.
        { "hpf_freq",     "100 Hz",        100.0f },
        { "hpf_freq",     "0.12 kHz",      120.0f },
        { "lpf_freq",     "1.2 kHz",       1200.0f },
        { "lpf_freq",     "12kHz",         12000.0f },
        { "drive_freq",   "632 hz",        632.0f },
        { "mod_rate",     "2 Hz",          2.0f },
        { "wow_rate",     "0.25 Hz",       0.1f },
        { "gate",         "-40 dB",        -40.0f },
        { "tilt_eq",      "-3dB",          -3.0f },
        { "input_gain",   "-6 dB",         0.818f },
        { "output_gain",  "+12 dB",        1.0909091f },
        { "input_gain",   "0 dB",          0.909f },
        { "ducking_amount", "18 dB",       0.5f },
        { "mix",          "42%",           0.1764f },
        { "mix",          "100 %",         1.0f },
        { "centre_mix",   "42%",           0.1764f },
        { "damping",      "80%",           0.8f },
        { "dimension",    "100%",          2.0f },
        { "dimension",    "500%",          5.0f },
        { "nubria",       "1%",            0.011f },
        { "nubria",       "0%",            0.01f },
        { "wow_rnd",      "50%",           1.0f },
        { "expanse",      "2.5 s",         2.5f },
        { "expanse",      "2.5 sec",       2.5f },
        { "predelay",     "25 ms",         25.0f },
        { "mix",          "101%",          std::nullopt },
        { "gate",         "+5 dB",         std::nullopt },
        { "mix",          "42 Hz",         std::nullopt },
        { "hpf_freq",     "100 dB",        std::nullopt },
        { "expanse",      "2.5 ms",        std::nullopt },
        { "wet_pan_x",    "25%",           std::nullopt },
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

TEST (RenderParameterValues, EveryValueReadsBackFromItsNumberInTheEditorsUnit)
{
    VellarisProcessor processor;
    int withUnit = 0;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto* unit = ranged != nullptr ? render::displayUnitOf (ranged->getParameterID()) : nullptr;
        if (unit == nullptr)
            continue;

        ++withUnit;
        const auto& range = ranged->getNormalisableRange();
        for (const auto share : { 0.0f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f })
        {
            const auto value = range.snapToLegalValue (range.convertFrom0to1 (share));
            const auto text = juce::String (unit->numberOf (value), 6) + " " + unit->symbol;

            juce::String error;
            const auto read = render::parseParameterValue (*ranged, text, error);
            ASSERT_TRUE (read.has_value()) << ranged->getParameterID() << "=" << text << ": " << error;
            EXPECT_NEAR (ranged->convertFrom0to1 (*read), value, 1.0e-3f * std::max (1.0f, std::abs (value)))
                << ranged->getParameterID() << "=" << text;
        }
    }

    // Every float but the positions: 28 global or front ones, and 23 for each of the other eight pairs.
    EXPECT_EQ (withUnit, 28 + 8 * 23);

    const auto lines = juce::StringArray::fromLines (render::listParameters (processor));
    for (const auto& [id, unit] : { std::pair { "hpf_freq", "Hz" }, { "gate", "dB" }, { "mix", "%" }, { "input_gain", "dB" } })
    {
        juce::String line;
        for (const auto& candidate : lines)
            if (candidate.startsWith (juce::String (id) + " "))
                line = candidate;
        EXPECT_TRUE (line.contains (juce::String ("  ") + unit + "  ")) << line;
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
