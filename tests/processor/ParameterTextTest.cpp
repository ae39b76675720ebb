// Automation follows the speaker pairs present; custom value texts and parsers.
#include "support/ParameterHost.h"

#include <gtest/gtest.h>

using namespace vellaris::params;

namespace
{
// Throws rather than return null, so a missing id fails with its name instead of dereferencing
// null.
juce::RangedAudioParameter& param (ParameterHost& host, const char* id)
{
    auto* p = host.tree.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *p;
}
} // namespace

// Each mask bit marks a speaker pair as present: 0x1FF sets nine, 0x001 only the first.
TEST (PairAutomation, FollowsTheActivePairsMask)
{
    ParameterHost host;

    struct Case { std::uint32_t mask; const char* id; bool automatable; };
    // Wet and source depth are automatable with 0x00D (bits 0, 2, 3) but not 0x013 (bits 0, 1, 4);
    // some ids are never automatable whatever the mask.
    const Case cases[] {
        { 0x1FF, "centre_mix", true },    { 0x1FF, "lfe_reverb_type", true },  { 0x1FF, "wet_pan_y", true },
        { 0x001, "centre_mix", false },   { 0x001, "rear_predelay", false },   { 0x001, "lfe_reverb_type", false },
        { 0x001, "mix", true },           { 0x001, "predelay", true },         { 0x001, "reverb_type", true },
        { 0x001, "wet_pan_x", true },     { 0x001, "wet_pan_y", false },       { 0x001, "source_pan_y", false },
        { 0x00D, "wet_pan_y", true },     { 0x00D, "source_pan_y", true },     { 0x00D, "rear_mix", true },
        { 0x013, "wet_pan_y", false },    { 0x013, "source_pan_y", false },    { 0x013, "wide_mix", true },
        { 0x1FF, "reverse", false },      { 0x1FF, "lfe_reverse", false },     { 0x1FF, "char_order", false },
        { 0x100, "lfe_reverse", false },  { 0x100, "lfe_mix", true },          { 0x1FF, "timbre", false },
    };
    for (auto c : cases)
    {
        // Changing the mask changes the answers with no rebuild of the tree.
        host.mask = c.mask;
        EXPECT_EQ (param (host, c.id).isAutomatable(), c.automatable) << c.id << " mask " << c.mask;
    }

    // With no pair present even lfe_mix can't be automated, yet the parameter still exists and
    // keeps its name.
    host.mask = 0;
    EXPECT_EQ (param (host, "lfe_mix").isAutomatable(), false);
    EXPECT_EQ (param (host, "lfe_input_gain").getName (100), "LFE Input");
    EXPECT_EQ (host.tree.getParameter ("front_mix"), nullptr);
    EXPECT_EQ (host.tree.getParameter ("centre_timbre"), nullptr);
    EXPECT_EQ (host.tree.getParameter ("centre_wet_pan_x"), nullptr);
}

TEST (PositionText, FormatsPercentagesWithTiesToEven)
{
    // Percentages round ties to even: 0.125 is 12.5 and prints 12, -0.375 prints 38 on the left
    // side, and 0.005 rounds to 0, which prints as C.
    const std::tuple<float, const char*> xCases[] {
        { 0.0f, "C" }, { -0.004f, "C" }, { 0.005f, "C" }, { 0.015f, "RIGHT 2" }, { 0.125f, "RIGHT 12" },
        { -0.375f, "LEFT 38" }, { -1.0f, "LEFT 100" }, { 0.25f, "RIGHT 25" },
    };
    for (auto [v, text] : xCases)
        EXPECT_EQ (positionToText (v, "LEFT", "RIGHT"), text) << v;

    EXPECT_EQ (positionToText (0.5f, "BACK", "FRONT"), "FRONT 50");
    EXPECT_EQ (positionToText (-0.2f, "BACK", "FRONT"), "BACK 20");
}

TEST (PositionText, ParsesTypedPositions)
{
    // The letter names the negative side: "BACK 20" with 'L' is +0.2 but with 'B' -0.2; a bare "R"
    // or empty text is 0, and 250 holds at 1.
    const std::tuple<const char*, juce::juce_wchar, float> cases[] {
        { "left 30", 'L', -0.3f }, { "L30", 'L', -0.3f },     { "-30", 'L', -0.3f },
        { " l 12 ", 'L', -0.12f }, { "", 'L', 0.0f },          { "R", 'L', 0.0f },
        { "RIGHT 250", 'L', 1.0f }, { "C", 'L', 0.0f },        { "BACK 20", 'L', 0.2f },
        { "BACK 12.5", 'B', -0.125f }, { "front 40", 'B', 0.4f }, { "b100", 'B', -1.0f },
    };
    for (auto [text, letter, value] : cases)
        EXPECT_FLOAT_EQ (textToPosition (text, letter), value) << text;
}

TEST (PositionText, ReachesTheHostThroughTheParameters)
{
    ParameterHost host;
    auto& x = param (host, "source_pan_x");
    auto& y = param (host, "wet_pan_y");

    // The parameters reach the host through the same formatting and parsing checked above.
    EXPECT_EQ (x.getText (x.convertTo0to1 (-0.375f), 0), "LEFT 38");
    EXPECT_FLOAT_EQ (x.convertFrom0to1 (x.getValueForText ("L 50")), -0.5f);
    EXPECT_EQ (y.getText (y.convertTo0to1 (0.5f), 0), "FRONT 50");
    EXPECT_FLOAT_EQ (y.convertFrom0to1 (y.getValueForText ("BACK 25")), -0.25f);
}

TEST (ShimmerPositionText, ReadsBeforeOnAndOneAsTrue)
{
    ParameterHost host;
    auto& p = param (host, "shimmer_path");
    EXPECT_EQ (p.getText (p.getDefaultValue(), 0), "Before Reverb");
    EXPECT_EQ (p.getText (0.0f, 0), "After Reverb");

    // Before, on and 1 are true in any case and after leading spaces; "true" and empty text read
    // as After.
    const std::pair<const char*, bool> cases[] {
        { "BEFORE", true }, { "Before Reverb", true }, { "  before", true }, { "on", true }, { "ON", true },
        { "1", true }, { "After", false }, { "After Reverb", false }, { "off", false }, { "0", false },
        { "true", false }, { "", false },
    };
    for (auto [text, value] : cases)
        EXPECT_EQ (p.getValueForText (text) >= 0.5f, value) << text;
}

TEST (ParameterDefaults, SwitchesAndChoicesStartWhereHostsExpect)
{
    ParameterHost host;
    auto valueOf = [&] (const char* id) { auto& p = param (host, id); return p.convertFrom0to1 (p.getDefaultValue()); };

    // Gate starts at -81 and each listed switch starts on.
    EXPECT_FLOAT_EQ (valueOf ("gate"), -81.0f);
    for (auto* id : { "pairs_linked", "shimmer_path", "reverb_on", "shimmer_on", "character_on", "lfe_character_on" })
        EXPECT_EQ (valueOf (id), 1.0f) << id;
    // Choice defaults show as their text, HPF and 400, with Hz as the label.
    EXPECT_EQ (param (host, "drive_band").getCurrentValueAsText(), "HPF");
    EXPECT_EQ (param (host, "drive_freq").getCurrentValueAsText(), "400");
    EXPECT_EQ (param (host, "drive_freq").getLabel(), "Hz");
}
