// The 302 parameters against a fixture typed in from the parameter tables, one row per parameter.
#include "support/ParameterHost.h"

#include <gtest/gtest.h>

using namespace vellaris::params;

namespace
{
// VELLARIS_SOURCE_DIR is a build definition; the file parses to an array with one row per
// parameter in host order, and a missing or unparsable file fails the size check.
juce::var loadFixture()
{
    const auto file = juce::File (VELLARIS_SOURCE_DIR).getChildFile ("tests/processor/fixtures/parameters.json");
    return juce::JSON::parse (file);
}

// True only for the three PairParam wrappers; plain parameters of the same kinds return false.
bool isPairParam (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<PairParam<ExactFloatParam>*> (p) != nullptr
        || dynamic_cast<PairParam<juce::AudioParameterBool>*> (p) != nullptr
        || dynamic_cast<PairParam<juce::AudioParameterChoice>*> (p) != nullptr;
}
} // namespace

TEST (ParameterSet, EveryParameterMatchesTheFixture)
{
    ParameterHost host;
    const auto fixture = loadFixture();
    const auto& params = host.getParameters();
    ASSERT_EQ (fixture.size(), 302);
    ASSERT_EQ (params.size(), 302);

    // Rows are matched by position, so the fixture order must follow the host order exactly.
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = fixture[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (row["id"].toString().toStdString());

        EXPECT_EQ (p->getParameterIndex(), (int) row["index"]);
        EXPECT_EQ (p->getParameterID(), row["id"].toString());
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row["name"].toString());
        EXPECT_EQ (p->getLabel(), row["label"].toString());
        EXPECT_EQ (p->isAutomatable(), (bool) row["automatable"]);
        // A pair column of 1 or more marks a parameter wrapped as a pair parameter.
        EXPECT_EQ (isPairParam (p), (int) row["pair"] >= 1);
        // Exactly two ids, wet_pan_y and source_pan_y, are wide-only.
        EXPECT_EQ (dynamic_cast<WideOnlyFloatParam*> (p) != nullptr,
                   row["id"] == juce::var ("wet_pan_y") || row["id"] == juce::var ("source_pan_y"));

        const auto kind = row["kind"].toString();
        // The default is compared in plain units, so a fixture row holds values like -81, not
        // normalised ones.
        const float defaultValue = p->convertFrom0to1 (p->getDefaultValue());

        if (kind == "float")
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
            ASSERT_NE (f, nullptr);
            EXPECT_FLOAT_EQ (f->range.start, (float) row["start"]);
            EXPECT_FLOAT_EQ (f->range.end, (float) row["end"]);
            // Rows flagged gainLaw skip the interval and skew checks; their mapping is checked by
            // the GainLaw test.
            if (! (bool) row.getProperty ("gainLaw", false))
            {
                EXPECT_FLOAT_EQ (f->range.interval, (float) row["interval"]);
                EXPECT_NEAR (f->range.skew, (float) row["skew"], 1.0e-6);
                EXPECT_FALSE (f->range.symmetricSkew);
            }
            EXPECT_NEAR (defaultValue, (float) row["default"], 1.0e-5);
        }
        else if (kind == "bool")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
            // Bool defaults are read as on at 0.5 and above.
            EXPECT_EQ (defaultValue >= 0.5f, (bool) row["default"]);
        }
        else
        {
            auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (c, nullptr);
            juce::StringArray expected;
            for (auto& choice : *row["choices"].getArray())
                expected.add (choice.toString());
            EXPECT_EQ (c->choices, expected);
            // A choice's default is compared as the index nearest to its plain value.
            EXPECT_EQ (juce::roundToInt (defaultValue), (int) row["default"]);
        }
    }
}

TEST (ParameterSet, HostIndexMatchesTheIdList)
{
    ParameterHost host;
    const auto& ids = getParameterIdList();
    // Each parameter's id must equal the entry at its own host index, tying the tree to the id
    // list.
    for (auto* p : host.getParameters())
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID(),
                   ids[(size_t) p->getParameterIndex()]);
}

TEST (ParameterSet, WithoutMaskEveryParameterIsPlain)
{
    // Built with false, the host makes neither pair wrappers nor wide-only parameters.
    ParameterHost host (false);
    for (auto* p : host.getParameters())
    {
        EXPECT_FALSE (isPairParam (p));
        EXPECT_EQ (dynamic_cast<WideOnlyFloatParam*> (p), nullptr);
    }
}

TEST (GainLaw, MapsUnityToTheMiddleAndSnapsToThousandths)
{
    const auto range = gainRange();
    // The law isn't linear: half travel gives 0.909, which 66 v - 60 reads as unity, and three
    // quarters is already just under 1.0.
    const std::pair<float, float> normalisedToValue[] {
        { 0.0f, 0.0f }, { 0.25f, 0.4545f }, { 0.5f, 0.909f }, { 0.75f, 0.99995457f }, { 1.0f, 1.0909091f },
    };
    for (auto [n, v] : normalisedToValue)
    {
        EXPECT_NEAR (range.convertFrom0to1 (n), v, 1.0e-6) << n;
        EXPECT_NEAR (range.convertTo0to1 (v), n, 1.0e-6) << v;
    }

    // Values snap to thousandths, 0.9094 down to 0.909 and 0.9095 up to 0.910, and out of range
    // hold at 0 and the maximum.
    const std::pair<float, float> snaps[] {
        { 0.9094f, 0.909f }, { 0.9095f, 0.910f }, { -0.2f, 0.0f }, { 2.0f, 1.0909091f },
    };
    for (auto [in, out] : snaps)
        EXPECT_NEAR (range.snapToLegalValue (in), out, 1.0e-6) << in;

    // The engine reads the value as 66 v - 60 dB: the default is unity, the top +12 dB.
    EXPECT_NEAR (66.0 * gainUnity - 60.0, 0.0, 0.01);
    // 66 × 1.0909091 − 60 is 12 dB to within rounding.
    EXPECT_NEAR (66.0 * gainMaximum - 60.0, 12.0, 0.001);
}
