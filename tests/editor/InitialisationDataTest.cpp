// What the page starts from: the keys in their order, each value's form once serialised as JSON,
// and the values read back from a processor whose stored state may be damaged.
#include "common/ParameterIds.h"
#include "dsp/core/DecayCalibration.h"
#include "editor/InitialisationData.h"
#include "presets/PresetManager.h"
#include "processor/VellarisProcessor.h"

#include "PageJson.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vellaris::editor;
using pagejson::propertyNames;
using pagejson::throughJson;

namespace
{
// Searches the items in order and returns the first value with a matching key, passed through
// `throughJson` so each test sees the value as it would look after JSON serialisation. A missing
// key records a non-fatal failure and returns a void var, so the caller's own expectation also
// fails instead of the test stopping here.
juce::var valueOf (const std::vector<InitialValue>& data, const juce::String& key)
{
    for (const auto& item : data)
        if (item.key == key)
            return throughJson (item.value);
    ADD_FAILURE() << "no key " << key;
    return {};
}

juce::var userPresetsStandIn()
{
    // The var returned below holds the `DynamicObject` by reference count, so the raw `new` needs
    // no matching delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("names", juce::Array<juce::var>());
    object->setProperty ("values", juce::Array<juce::var>());
    // The `presetIndex` property here and the separate index argument of 4 are checked
    // independently: one through `userPresets`, the other through `presetIndex`.
    object->setProperty ("presetIndex", 4);
    return object;
}
} // namespace

// The keys are joined into one string so that a missing, duplicated or moved key all show up as
// the same single mismatch.
TEST (InitialisationData, HasItsKeysOnceEachInTheirOrder)
{
    VellarisProcessor processor;
    const auto data = makeInitialisationData (processor, 4, userPresetsStandIn());

    juce::StringArray keys;
    for (const auto& item : data)
        keys.add (item.key);

    EXPECT_EQ (keys.joinIntoString (","),
               "hissEnabled,presetNames,presetFolders,presetValues,presetIndex,userPresets,systemDpr,pluginVersion,"
               "buildChannel,lowerPanel,modView,expanseCal,linkMask,autoGainEnabled,ascendDescendLinked,paramIndices,"
               "surroundLayout,surroundPair,channelMonitor,parameterStates");
}

TEST (InitialisationData, ValuesHaveTheFormsThePageReads)
{
    VellarisProcessor processor;
    // Each field gets a value that is not zero or false, so the checks below cannot pass just by
    // reading an untouched field.
    processor.hissEnabled = true;
    processor.autoGainEnabled = true;
    processor.lowerPanel = 3;
    processor.modView = 1;
    processor.surroundPair = 5;
    // This mask has bits 0 to 8 set except bit 3; `linkMask` must reach the page unchanged because
    // it stays within nine bits.
    processor.linkMask = 0x1F7u;
    // This mutes only the left channel, which is why the `mute` list further down must be exactly
    // `["L"]`.
    processor.monitor.monitorMute = 1u << juce::AudioChannelSet::left;

    const auto data = makeInitialisationData (processor, 4, userPresetsStandIn());

    EXPECT_TRUE (valueOf (data, "hissEnabled").isBool());
    EXPECT_TRUE ((bool) valueOf (data, "hissEnabled"));
    // This flag is not set above, so it is expected to come through false.
    EXPECT_FALSE ((bool) valueOf (data, "ascendDescendLinked"));
    EXPECT_TRUE ((bool) valueOf (data, "autoGainEnabled"));

    const auto names = valueOf (data, "presetNames");
    const auto folders = valueOf (data, "presetFolders");
    // These are ASSERTs, not EXPECTs, so the loop below never indexes past the end of a shorter
    // array.
    ASSERT_EQ (names.size(), numFactoryPresets);
    ASSERT_EQ (folders.size(), numFactoryPresets);
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        EXPECT_EQ (names[i].toString(), PresetManager::getFactoryPresetName (i));
        EXPECT_EQ (folders[i].toString(), PresetManager::getPresetFolder (i));
    }

    EXPECT_EQ ((int) valueOf (data, "presetIndex"), 4);
    // The user preset object passes through with its own property order.
    EXPECT_EQ (propertyNames (valueOf (data, "userPresets")).joinIntoString (","), "names,values,presetIndex");
    // Only the sign is checked, because the value comes from the display of whatever machine runs
    // the test.
    EXPECT_GT ((double) valueOf (data, "systemDpr"), 0.0);
    EXPECT_EQ (valueOf (data, "pluginVersion").toString(), "1.5.0");
    EXPECT_EQ (valueOf (data, "buildChannel").toString(), "stable");
    EXPECT_EQ ((int) valueOf (data, "lowerPanel"), 3);
    EXPECT_EQ ((int) valueOf (data, "modView"), 1);
    EXPECT_EQ ((int) valueOf (data, "linkMask"), 0x1F7);
    EXPECT_EQ ((int) valueOf (data, "surroundPair"), 5);

    // A string holding JSON, not an object: the page parses it itself.
    const auto layout = valueOf (data, "surroundLayout");
    ASSERT_TRUE (layout.isString());
    EXPECT_EQ (layout.toString(), processor.getSpeakerLayoutJson());
    // The string must also parse back into a JSON object; matching the processor's own string
    // alone would not show that.
    EXPECT_TRUE (juce::JSON::parse (layout.toString()).isObject());

    const auto monitor = valueOf (data, "channelMonitor");
    // `channelMonitor` is an object with `mute` first, then `solo`, each holding channel
    // abbreviations.
    EXPECT_EQ (propertyNames (monitor).joinIntoString (","), "mute,solo");
    ASSERT_EQ (monitor["mute"].size(), 1);
    EXPECT_EQ (monitor["mute"][0].toString(), "L");
    EXPECT_EQ (monitor["solo"].size(), 0);
    // An empty mask must still arrive as an array, not as a void or missing value.
    EXPECT_TRUE (monitor["solo"].isArray());
}

// Each row holds the raw values written into the processor, then the values the page is expected
// to receive for the same four fields.
struct DamagedStateCase
{
    int lowerPanel, modView, surroundPair;
    std::uint32_t linkMask;
    int expectedPanel, expectedView, expectedPair, expectedMask;
};

class InitialisationDataFromDamagedState : public ::testing::TestWithParam<DamagedStateCase>
{
};

// A preset index of 0 is used here because only the four UI fields are under test.
TEST_P (InitialisationDataFromDamagedState, HandsThePageOnlyValuesItCanIndexWith)
{
    const auto c = GetParam();
    VellarisProcessor processor;
    processor.lowerPanel = c.lowerPanel;
    processor.modView = c.modView;
    processor.surroundPair = c.surroundPair;
    processor.linkMask = c.linkMask;

    const auto data = makeInitialisationData (processor, 0, userPresetsStandIn());
    EXPECT_EQ ((int) valueOf (data, "lowerPanel"), c.expectedPanel);
    EXPECT_EQ ((int) valueOf (data, "modView"), c.expectedView);
    EXPECT_EQ ((int) valueOf (data, "surroundPair"), c.expectedPair);
    EXPECT_EQ ((int) valueOf (data, "linkMask"), c.expectedMask);
}

// In row one every value is already in range and passes unchanged. In row two, panel 2 becomes 0,
// view 7 becomes 0, pair 9 is limited to 8, and an all-ones mask is cut to its low nine bits,
// 0x1FF. In row three the negatives become 0, and 0x200, which has only bit 9 set, becomes 0.
INSTANTIATE_TEST_SUITE_P (InitialisationData, InitialisationDataFromDamagedState,
                          ::testing::Values (DamagedStateCase { 1, 0, 8, 0x1FFu, 1, 0, 8, 0x1FF },
                                             DamagedStateCase { 2, 7, 9, 0xFFFFFFFFu, 0, 0, 8, 0x1FF },
                                             DamagedStateCase { -1, -1, -3, 0x200u, 0, 0, 0, 0 }));

TEST (InitialisationData, ExpanseCalibrationCarriesTheTablesInStorageOrder)
{
    namespace cal = twdsp::DecayCalibration;
    const auto calibration = throughJson (makeExpanseCalibration());

    // The axes come first in a fixed order, then the nested `rt60` table.
    EXPECT_EQ (propertyNames (calibration).joinIntoString (","), "t,dim,diff,mod,rt60");

    // Compares the lengths first, then every element with exact equality, so any rounding in the
    // JSON round trip would fail.
    const auto axisMatches = [] (const juce::var& list, const auto& grid)
    {
        if (list.size() != (int) grid.size())
            return false;
        for (size_t i = 0; i < grid.size(); ++i)
            if ((double) list[(int) i] != grid[i])
                return false;
        return true;
    };
    EXPECT_TRUE (axisMatches (calibration["t"], cal::settingGrid));
    EXPECT_TRUE (axisMatches (calibration["dim"], cal::sizeGrid));
    EXPECT_TRUE (axisMatches (calibration["diff"], cal::diffusionGrid));
    EXPECT_TRUE (axisMatches (calibration["mod"], cal::modDepthGrid));

    const auto rt60 = calibration["rt60"];
    ASSERT_EQ (rt60.size(), 4);
    const auto& table = cal::rt60Table();
    int checked = 0;
    // The indices advance with `t` innermost while `checked` counts up through the flat table. A
    // match therefore proves that the nested arrays list the table in storage order, with the last
    // index varying fastest.
    for (int m = 0; m < 4; ++m)
    {
        ASSERT_EQ (rt60[m].size(), 3);
        for (int d = 0; d < 3; ++d)
        {
            ASSERT_EQ (rt60[m][d].size(), 5);
            for (int s = 0; s < 5; ++s)
            {
                ASSERT_EQ (rt60[m][d][s].size(), 12);
                for (int t = 0; t < 12; ++t, ++checked)
                    ASSERT_DOUBLE_EQ ((double) rt60[m][d][s][t], table[(size_t) checked]) << m << d << s << t;
            }
        }
    }
    // 4 × 3 × 5 × 12 = 720 elements were compared, and this must equal `tableSize`, so the nesting
    // covers the whole table and no more.
    EXPECT_EQ (checked, cal::tableSize);
    // This cross-checks the last element against `tableIndex`, so the walk above and the library's
    // index function agree at the far corner.
    EXPECT_DOUBLE_EQ ((double) rt60[3][2][4][11], table[(size_t) cal::tableIndex (3, 2, 4, 11)]);
}

TEST (InitialisationData, ParameterIndicesFollowTheIdList)
{
    VellarisProcessor processor;
    const auto indices = throughJson (makeParameterIndices (processor.getParameterTree()));
    const auto& ids = vellaris::params::getParameterIdList();

    const auto names = propertyNames (indices);
    // The property order must follow the ID list, and each ID must map to its position in that
    // list.
    ASSERT_EQ (names.size(), (int) ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ (names[(int) i], ids[i]);
        EXPECT_EQ ((int) indices[juce::Identifier (ids[i])], (int) i);
    }
}

TEST (InitialisationData, ParameterStatesGiveEachParameterItsRealValueAndRelayProperties)
{
    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();
    // A value away from its default, one on a skewed range and a choice.
    tree.getParameter ("expanse")->setValueNotifyingHost (tree.getParameter ("expanse")->convertTo0to1 (7.5f));
    // Each value is converted to 0..1 by the parameter itself, so a skewed range is round-tripped
    // rather than assumed linear.
    tree.getParameter ("centre_dimension")->setValueNotifyingHost (tree.getParameter ("centre_dimension")->convertTo0to1 (3.2f));
    tree.getParameter ("reverb_type")->setValueNotifyingHost (tree.getParameter ("reverb_type")->convertTo0to1 (4.0f));

    const auto states = throughJson (makeParameterStates (tree));
    const auto& ids = vellaris::params::getParameterIdList();
    const auto names = propertyNames (states);
    ASSERT_EQ (names.size(), (int) ids.size());

    for (size_t i = 0; i < ids.size(); ++i)
    {
        ASSERT_EQ (names[(int) i], ids[i]);
        const auto state = states[juce::Identifier (ids[i])];
        auto* parameter = tree.getParameter (ids[i]);
        const auto& range = parameter->getNormalisableRange();
        // Every parameter's state carries the same properties in this exact order, with `value`
        // last.
        EXPECT_EQ (propertyNames (state).joinIntoString (","), "start,end,skew,name,label,numSteps,interval,parameterIndex,value");
        // `value` is the plain value in the parameter's own units, not the normalised 0..1 value
        // the host sees.
        EXPECT_FLOAT_EQ ((float) (double) state["value"], parameter->convertFrom0to1 (parameter->getValue())) << ids[i];
        EXPECT_FLOAT_EQ ((float) (double) state["start"], range.start) << ids[i];
        EXPECT_FLOAT_EQ ((float) (double) state["end"], range.end) << ids[i];
        EXPECT_FLOAT_EQ ((float) (double) state["skew"], range.skew) << ids[i];
        EXPECT_FLOAT_EQ ((float) (double) state["interval"], range.interval) << ids[i];
        EXPECT_EQ ((int) state["parameterIndex"], parameter->getParameterIndex());
    }
    EXPECT_FLOAT_EQ ((float) (double) states["expanse"]["value"], 7.5f);
    EXPECT_FLOAT_EQ ((float) (double) states["centre_dimension"]["value"], 3.2f);
    // `dimension` is left untouched above, and the test expects it at 2.0.
    EXPECT_FLOAT_EQ ((float) (double) states["dimension"]["value"], 2.0f);
    EXPECT_FLOAT_EQ ((float) (double) states["reverb_type"]["value"], 4.0f);
}

TEST (InitialisationData, FactoryPresetValuesAreNormalisedInThePresetsOrder)
{
    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();
    const auto presets = throughJson (makeFactoryPresetValues (tree));
    ASSERT_EQ (presets.size(), numFactoryPresets);

    for (int i = 0; i < numFactoryPresets; ++i)
    {
        juce::StringArray expectedOrder;
        // The expected order is the preset's own list with IDs the tree does not know removed, so
        // unknown IDs are dropped and do not become errors.
        for (const auto& [id, value] : PresetManager::getFactoryPresetValues (i))
            if (tree.getParameter (id) != nullptr)
                expectedOrder.add (id);

        EXPECT_EQ (propertyNames (presets[i]), expectedOrder) << "preset " << i;
        for (const auto& id : expectedOrder)
        {
            const auto v = (double) presets[i][juce::Identifier (id)];
            // Values are normalised, so each must lie within 0..1 inclusive.
            EXPECT_TRUE (v >= 0.0 && v <= 1.0) << "preset " << i << " " << id << " " << v;
        }
    }
}

struct NormaliseCase
{
    const char* id;
    float value;
    // A negative `expected` cannot be a normalised value, so it serves as the marker for an ID
    // that must be left out.
    double expected; // < 0: the ID must be left out
};

TEST (InitialisationData, ValuesOutsideTheirRangeAreSnappedAndUnknownIdsAndNonFiniteValuesLeftOut)
{
    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();
    const auto& mixRange = tree.getParameter ("mix")->getNormalisableRange();

    // Plain values beyond the range end or start snap to 1.0 or 0.0. An unknown ID, NaN and
    // infinity each produce no property at all.
    const NormaliseCase cases[] = {
        { "mix", mixRange.end + 1000.0f, 1.0 },
        { "mix", mixRange.start - 1000.0f, 0.0 },
        { "no_such_parameter", 0.5f, -1.0 },
        { "mix", std::numeric_limits<float>::quiet_NaN(), -1.0 },
        { "mix", std::numeric_limits<float>::infinity(), -1.0 },
    };
    for (const auto& c : cases)
    {
        // Each case is built on its own, so an empty object proves that this one entry alone was
        // dropped.
        const auto object = throughJson (makeNormalisedValuesObject (tree, { { c.id, c.value } }));
        if (c.expected < 0.0)
            EXPECT_TRUE (propertyNames (object).isEmpty()) << c.id;
        else
            EXPECT_DOUBLE_EQ ((double) object[c.id], c.expected) << c.id << " " << c.value;
    }
}

TEST (InitialisationData, ChannelMasksListAbbreviationsFromTheLowestBit)
{
    using CS = juce::AudioChannelSet;
    const struct
    {
        std::uint64_t mask;
        juce::String expected;
    } cases[] = {
        { 0, "" },
        { (1u << CS::right) | (1u << CS::left), "L,R" },
        { (1ull << CS::LFE) | (1ull << CS::centre), "C,Lfe" },
        // Types above bit 31 need the full 64-bit mask.
        { 1ull << CS::ambisonicACN14, CS::getAbbreviatedChannelTypeName (CS::ambisonicACN14) },
    };
    for (const auto& c : cases)
    {
        const auto list = maskToAbbreviations (c.mask);
        // A zero mask must still give an array, and the joined string is then empty.
        ASSERT_TRUE (list.isArray());
        juce::StringArray names;
        for (const auto& v : *list.getArray())
            names.add (v.toString());
        EXPECT_EQ (names.joinIntoString (","), c.expected) << c.mask;
    }
}

TEST (InitialisationData, SystemScaleIsThatOfTheMainDisplay)
{
    const auto display = [] (bool isMain, double scale)
    {
        juce::Displays::Display d;
        d.isMain = isMain;
        d.scale = scale;
        return d;
    };

    // With no displays at all the scale falls back to 1.0.
    EXPECT_DOUBLE_EQ (mainDisplayScale ({}), 1.0);
    // Displays that are not marked main are ignored, even when they are the only ones present.
    EXPECT_DOUBLE_EQ (mainDisplayScale ({ display (false, 2.0), display (false, 1.5) }), 1.0);
    // When two displays claim to be main, the first one wins: 1.5, not 3.0.
    EXPECT_DOUBLE_EQ (mainDisplayScale ({ display (false, 2.0), display (true, 1.5), display (true, 3.0) }), 1.5);
}
