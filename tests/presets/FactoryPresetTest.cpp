/*
 * Checks the factory preset table against a JSON fixture, and checks how PresetManager applies
 * presets to a live processor. The fixture gives, for each preset, the name, folder, mix, hiss
 * flag and ordered id/value list. The static tests compare it with the table and the shared id
 * list, and they cover legacy index remapping and indices outside the table. The processor tests
 * scramble every parameter, load each preset with a GestureRecorder attached, and require each
 * preset parameter to receive exactly one begin, change and end while every other parameter keeps
 * its scrambled value.
 */
#include "presets/PresetManager.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// One fixture row. The values keep the fixture's order, because the table test compares them
// position by position.
struct ExpectedPreset
{
    juce::String name, folder;
    float mix = 0.0f;
    bool hissEnabled = false;
    std::vector<std::pair<juce::String, float>> values;
};

// Typed from the preset tables, in the order a preset emits its values.
std::vector<ExpectedPreset> loadFixture()
{
    // The path is built from a source-directory macro, so the fixture is found whatever the
    // working directory is.
    const juce::File file (juce::String (VELLARIS_SOURCE_DIR) + "/tests/presets/factory_presets.json");
    const auto json = juce::JSON::parse (file);
    std::vector<ExpectedPreset> presets;

    for (const auto& row : *json.getArray())
    {
        ExpectedPreset p { row["name"].toString(), row["folder"].toString(), (float) row["mix"], (bool) row["hissEnabled"], {} };

        for (const auto& pair : *row["values"].getArray())
            p.values.emplace_back (pair[0].toString(), (float) (double) pair[1]);

        presets.push_back (std::move (p));
    }

    return presets;
}

// Reads a parameter in its own units by mapping its normalised value back through its range.
float valueOf (juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

bool near (float a, float b)
{
    return std::abs (a - b) <= 1.0e-4f * std::max (1.0f, std::abs (b));
}

/** Records, per parameter index, the order of gesture begins, value changes and gesture ends. */
struct GestureRecorder : juce::AudioProcessorListener
{
    // Events per parameter index, kept as a string. One gesture with one change reads "[v]", and
    // the map's size is the number of parameters that were touched.
    std::map<int, juce::String> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events[index] << "v"; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events[index] << "["; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events[index] << "]"; }
};

class PresetsOnProcessor : public ::testing::Test
{
protected:
    VellarisProcessor processor;
    juce::AudioProcessorValueTreeState& tree = processor.getParameterTree();
    PresetManager manager { tree };

    /** Moves every parameter away from anything a preset holds. */
    void scrambleParameters()
    {
        // The fixed seed makes every run scramble to the same values.
        juce::Random random (7);

        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (random.nextFloat());
    }

    std::map<juce::String, float> snapshot()
    {
        std::map<juce::String, float> values;

        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->getParameterID()] = ranged->getValue();

        return values;
    }
};
} // namespace

TEST (FactoryPresetTable, MatchesTheTypedFixtureRowByRow)
{
    const auto expected = loadFixture();
    // The fixture and the table must both hold exactly 31 presets before rows are compared by
    // index.
    ASSERT_EQ (expected.size(), 31u);
    ASSERT_EQ (PresetManager::getNumFactoryPresets(), 31);

    for (int i = 0; i < 31; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = expected[(size_t) i];
        const auto& row = PresetManager::getFactoryPresetTable()[(size_t) i];

        EXPECT_EQ (PresetManager::getFactoryPresetName (i), e.name);
        EXPECT_EQ (PresetManager::getPresetFolder (i), e.folder);
        EXPECT_FLOAT_EQ (row.mix, e.mix);
        EXPECT_EQ (row.hissEnabled, e.hissEnabled);

        const auto values = PresetManager::getFactoryPresetValues (i);
        ASSERT_EQ (values.size(), e.values.size());

        for (size_t k = 0; k < values.size(); ++k)
        {
            EXPECT_EQ (values[k].first, e.values[k].first) << "entry " << k;
            EXPECT_FLOAT_EQ (values[k].second, e.values[k].second) << e.values[k].first;
        }
    }
}

TEST (FactoryPresetTable, ParameterIdsAreThoseOfPresetZero)
{
    const auto& ids = PresetManager::getFactoryPresetParameterIds();
    const auto expected = loadFixture();

    // The id list is preset zero's 37 ids in its order. The ids below never appear in it.
    ASSERT_EQ (ids.size(), 37);
    for (int k = 0; k < 37; ++k)
        EXPECT_EQ (ids[k], expected[0].values[(size_t) k].first);

    for (auto* never : { "mix", "input_gain", "output_gain", "early_mod", "pairs_linked", "wet_pan_x",
                         "wet_pan_y", "source_pan_x", "source_pan_y", "centre_dimension" })
        EXPECT_FALSE (ids.contains (never)) << never;
}

TEST (FactoryPresetTable, IndicesOutsideTheTableGiveNothing)
{
    // An index just past the end, negative indices and the int minimum all give empty results.
    for (int index : { 31, -1, 1000, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (index);
        EXPECT_TRUE (PresetManager::getFactoryPresetName (index).isEmpty());
        EXPECT_TRUE (PresetManager::getPresetFolder (index).isEmpty());
        EXPECT_TRUE (PresetManager::getFactoryPresetValues (index).empty());
    }
}

TEST (FactoryPresetTable, LegacyIndicesMapByName)
{
    // old index -> today's index, from the legacy name list.
    const int expected[24] { 0, 1, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, -1 };

    for (int old = 0; old < 24; ++old)
        EXPECT_EQ (PresetManager::remapLegacyPresetIndex (old, 1), expected[old]) << old;

    // Each tuple is (index, version, result). Version 0 also uses the legacy map (8 becomes 12),
    // while version 2 keeps the index. Indices outside 0..23 pass through, so 24 stays 24 even
    // under version 1, whereas 23 maps to -1.
    const std::tuple<int, int, int> others[] {
        { 8, 0, 12 }, { 23, 2, 23 }, { 2, 2, 2 }, { 24, 1, 24 }, { -1, 1, -1 }, { -5, 0, -5 }, { 40, 2, 40 },
    };
    for (auto [index, version, result] : others)
        EXPECT_EQ (PresetManager::remapLegacyPresetIndex (index, version), result) << index << " v" << version;
}

TEST_F (PresetsOnProcessor, LoadingSetsExactlyThePresetParametersEachInItsOwnGesture)
{
    const auto expected = loadFixture();
    const auto& presetIds = PresetManager::getFactoryPresetParameterIds();

    for (int i = 0; i < 31; ++i)
    {
        SCOPED_TRACE (expected[(size_t) i].name);
        scrambleParameters();
        const auto before = snapshot();

        GestureRecorder recorder;
        processor.addListener (&recorder);
        // The listener is attached only around the load, so the notifications from scrambling are
        // not recorded.
        const auto* row = manager.loadFactoryPreset (i);
        processor.removeListener (&recorder);

        // The returned pointer must be the table's own row, not a copy.
        ASSERT_EQ (row, &PresetManager::getFactoryPresetTable()[(size_t) i]);
        EXPECT_EQ (manager.getCurrentPreset(), i);
        EXPECT_EQ (manager.getCurrentFactoryPresetName(), expected[(size_t) i].name);

        for (const auto& [id, value] : expected[(size_t) i].values)
        {
            auto* p = tree.getParameter (id);
            ASSERT_NE (p, nullptr) << id;
            EXPECT_TRUE (near (valueOf (*p), value)) << id << " " << valueOf (*p) << " != " << value;
            EXPECT_EQ (recorder.events[p->getParameterIndex()], "[v]") << id;
        }

        // Exactly 37 parameters were notified, which are the preset's own.
        EXPECT_EQ (recorder.events.size(), 37u);

        // Every parameter outside the preset id list keeps its scrambled normalised value exactly.
        for (const auto& [id, normalised] : before)
            if (! presetIds.contains (id))
                EXPECT_EQ (tree.getParameter (id)->getValue(), normalised) << id;
    }
}

TEST_F (PresetsOnProcessor, IndexOutsideTheTableLoadsNothing)
{
    // Preset 4 is loaded first, so there is a current preset that the failed loads must leave in
    // place.
    manager.loadFactoryPreset (4);
    scrambleParameters();
    const auto before = snapshot();

    EXPECT_EQ (manager.loadFactoryPreset (31), nullptr);
    EXPECT_EQ (manager.loadFactoryPreset (-1), nullptr);
    EXPECT_EQ (manager.getCurrentPreset(), 4);
    EXPECT_EQ (snapshot(), before);
}

TEST_F (PresetsOnProcessor, AppliedListsSetOnlyPresetParametersWithLegalValues)
{
    scrambleParameters();
    const auto before = snapshot();

    // Only ids in the preset list are applied: mix and centre_dimension are skipped and an unknown
    // id is ignored. reverb_type 4.4 lands on 4 and predelay 900 is held to 500, while the NaN and
    // infinite values leave the filters unchanged.
    manager.applyPresetValues ({ { "mix", 0.9f },
                                 { "centre_dimension", 4.0f },
                                 { "dimension", 3.0f },
                                 { "reverb_type", 4.4f },
                                 { "predelay", 900.0f },
                                 { "hpf_freq", std::numeric_limits<float>::quiet_NaN() },
                                 { "lpf_freq", std::numeric_limits<float>::infinity() },
                                 { "no_such_id", 1.0f } });

    EXPECT_TRUE (near (valueOf (*tree.getParameter ("dimension")), 3.0f));
    EXPECT_TRUE (near (valueOf (*tree.getParameter ("reverb_type")), 4.0f));
    EXPECT_TRUE (near (valueOf (*tree.getParameter ("predelay")), 500.0f));

    for (const auto& [id, normalised] : before)
        if (id != "dimension" && id != "reverb_type" && id != "predelay")
            EXPECT_EQ (tree.getParameter (id)->getValue(), normalised) << id;
}
