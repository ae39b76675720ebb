/*
 * Feeds old and odd state XML through restoreStateBlock and checks the values the tree and the
 * StateFields end up with. Each MigrationCase pairs a document with the parameter values expected
 * in their own units, an optional check on the fields, and names that must be gone from a resaved
 * state. The main test then requires every parameter to be finite and inside its range. It also
 * requires that resaving and restoring reproduce both the fields and the parameter values. A
 * second test covers the legacy group names and the helpers that read, write and find PARAM
 * children.
 */
#include "StateTestSupport.h"

#include "processor/StateMigration.h"

#include <cmath>

using namespace vellaris::state;
using namespace vellaris::test;

namespace
{
struct MigrationCase
{
    // Label shown through SCOPED_TRACE, so a failure names its case.
    const char* what;
    juce::String xml;
    std::vector<std::pair<juce::String, float>> parameters;     // expected values in their own units
    // Left empty when a case checks no fields; the test calls it only if set.
    std::function<void (const StateFields&)> checkFields = {};
    // Each name is checked by goneFrom against root attributes, child tags and child ids alike.
    juce::StringArray goneFromResavedState = {};                // child ids, child tags or root attributes
};

// With empty attributes this gives "<VellarisParameters >", still well-formed XML.
juce::String state (const juce::String& attributes, const juce::String& children)
{
    return "<VellarisParameters " + attributes + ">" + children + "</VellarisParameters>";
}

// One PARAM child with the given id and value text.
juce::String param (const juce::String& id, const juce::String& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// The schema and table a current save writes (141 and 2); cases without it are read as older
// states.
const juce::String current = "paramSchema=\"141\" presetTable=\"2\"";

// Cases marked with current test clean-up and limits only; the others test migration from older
// schemas or tables, including a former root tag that restores like today's.
std::vector<MigrationCase> migrationCases()
{
    // Worked numbers the migration must give: under schema 140 hiss 0.5 becomes 0.75 and hiss 0 or
    // no hiss becomes 1. Without a schema, saturation 0.2 becomes 0.6. Old preset 2 becomes 7, old
    // 23 becomes -1, and 40 stays. Link mask 1023 is cut to nine bits, 511. An unusable mix takes
    // its default 0.423, hpf_freq 5000 is limited to 1000, reverb_type 9 to 6. A PARAM with two
    // value attributes keeps 0.5.
    return {
        { "former root tag and renamed ids",
          "<OstrelParameters paramSchema=\"141\">" + param ("ostrel_mod", "0.3") + param ("glow", "0.5")
              + param ("immersion", "0.25") + param ("distance", "3.5") + "</OstrelParameters>",
          { { "nubria", 0.3f }, { "drive", 0.5f }, { "mix", 0.25f }, { "dimension", 3.5f } } },
        { "pellun_mod becomes nubria", state (current, param ("pellun_mod", "0.6")), { { "nubria", 0.6f } }, {}, { "pellun_mod" } },
        { "ostrel becomes nubria", state (current, param ("ostrel", "0.7")), { { "nubria", 0.7f } }, {}, { "ostrel" } },

        { "schema 140 hiss and saturation move to the new scale",
          state ("paramSchema=\"140\"", param ("hiss", "0.5") + param ("saturation", "0")),
          { { "hiss", 0.75f }, { "saturation", 1.0f } } },
        { "schema 140 hiss 0 is full hiss", state ("paramSchema=\"140\"", param ("hiss", "0")), { { "hiss", 1.0f } } },
        { "schema 140 without hiss gains it", state ("paramSchema=\"140\"", ""), { { "hiss", 1.0f } } },
        { "no schema is older than 140", state ("", param ("saturation", "0.2")), { { "saturation", 0.6f } } },
        { "schema 141 values stay", state (current, param ("hiss", "0") + param ("saturation", "0.2")),
          { { "hiss", 0.0f }, { "saturation", 0.2f } } },

        { "hiss flag absent means on", state (current, ""), {}, [] (auto& f) { EXPECT_TRUE (f.hissEnabled); } },
        { "hiss flag off", state (current + " hissEnabled=\"0\"", ""), {}, [] (auto& f) { EXPECT_FALSE (f.hissEnabled); } },

        { "old preset numbering by name", state ("presetIndex=\"2\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.presetIndex, 7); } },
        { "old preset gone from the table", state ("presetIndex=\"23\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.presetIndex, -1); } },
        { "old table, user preset index", state ("presetIndex=\"40\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.presetIndex, 40); } },
        { "current table as read", state (current + " presetIndex=\"23\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.presetIndex, 23); } },

        { "lower panel 2 is none", state ("lowerPanel=\"2\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.lowerPanel, 0); } },
        { "lower panel above 3 is surround", state ("lowerPanel=\"7\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.lowerPanel, 3); } },
        { "negative lower panel is none", state ("lowerPanel=\"-4\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.lowerPanel, 0); } },
        { "advanced panel kept", state ("lowerPanel=\"1\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.lowerPanel, 1); } },
        { "old meters flag opens surround", state ("metersOpen=\"1\" advancedOpen=\"1\"", ""), {},
          [] (auto& f) { EXPECT_EQ (f.lowerPanel, 3); }, { "metersOpen", "advancedOpen" } },
        { "old advanced flag", state ("advancedOpen=\"1\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.lowerPanel, 1); } },

        { "knob view and viewed pair limited", state ("modView=\"2\" surroundPair=\"12\"", ""), {},
          [] (auto& f) { EXPECT_EQ (f.modView, 0); EXPECT_EQ (f.surroundPair, 8); } },
        { "knob view 1 and negative pair", state ("modView=\"1\" surroundPair=\"-3\"", ""), {},
          [] (auto& f) { EXPECT_EQ (f.modView, 1); EXPECT_EQ (f.surroundPair, 0); } },
        { "monitor masks in hexadecimal", state ("monitorMute=\"ff00000000000001\" monitorSolo=\"8\"", ""), {},
          [] (auto& f) { EXPECT_EQ (f.monitorMute, 0xff00000000000001ull); EXPECT_EQ (f.monitorSolo, 8u); } },

        { "MIDI leftovers removed",
          state (current + " directMidi=\"1\"", "<MidiMappings><Map cc=\"1\"/></MidiMappings><living id=\"x\"/>"
                                                    + param ("mix", "0.3")),
          { { "mix", 0.3f } }, {}, { "MidiMappings", "living", "directMidi" } },

        { "sections added since take their old behaviour", state ("paramSchema=\"100\"", ""),
          { { "shimmer_path", 0.0f }, { "char_pos", 2.0f }, { "derez", 0.0f }, { "char_order", 0.0f } } },
        { "sections present stay", state (current, param ("shimmer_path", "1") + param ("char_pos", "1") + param ("derez", "0.4")),
          { { "shimmer_path", 1.0f }, { "char_pos", 1.0f }, { "derez", 0.4f } } },

        { "unlinked rear group keeps its own values",
          state ("", param ("linked_rear", "0") + param ("rear_mix", "0.7") + param ("mix", "0.4")
                         + param ("input_gain", "0.8") + param ("rear_input_gain", "0.5")),
          { { "pairs_linked", 0.0f }, { "rear_mix", 0.7f }, { "side_mix", 0.4f }, { "centre_mix", 0.4f },
            { "topfront_mix", 0.4f }, { "topside_mix", 0.4f }, { "toprear_mix", 0.4f }, { "wide_mix", 0.4f },
            { "lfe_mix", 0.4f }, { "rear_input_gain", 0.8f } },
          [] (auto& f) { EXPECT_EQ (f.linkMask, 0u); }, { "linked_rear" } },
        { "unlinked tops group spreads to the three top pairs",
          state ("", param ("linked_tops", "0") + param ("linked_centre", "1") + param ("tops_expanse", "9")
                         + param ("centre_expanse", "5") + param ("expanse", "3")),
          { { "pairs_linked", 0.0f }, { "topfront_expanse", 9.0f }, { "topside_expanse", 9.0f },
            { "toprear_expanse", 9.0f }, { "centre_expanse", 3.0f }, { "rear_expanse", 3.0f } },
          {}, { "tops_expanse", "linked_tops", "linked_centre" } },
        { "all old groups linked", state ("", param ("linked_side", "1") + "<PARAM id=\"linked_centre\"/>"),
          { { "pairs_linked", 1.0f } }, [] (auto& f) { EXPECT_EQ (f.linkMask, 511u); } },
        { "old groups ignored once pairs_linked exists",
          state ("", param ("linked_side", "0") + param ("pairs_linked", "1") + param ("side_mix", "0.9")),
          { { "pairs_linked", 1.0f }, { "side_mix", 0.9f } } },

        { "old per-channel children removed",
          state (current, param ("mute_3", "1") + param ("solo_3", "1") + param ("ch_4_level", "1")),
          {}, {}, { "mute_3", "solo_3", "ch_4_level" } },

        { "old reverse switch becomes the Reverse type",
          state (current, param ("rear_reverse", "1") + param ("reverse", "1") + param ("reverb_type", "2")
                              + param ("side_reverse", "0")),
          { { "rear_reverb_type", 5.0f }, { "reverb_type", 2.0f }, { "side_reverb_type", 0.0f } } },
        { "missing drive band plays unfiltered at 1 kHz", state (current, param ("side_drive_band", "2")),
          { { "drive_band", 0.0f }, { "drive_freq", 1000.0f }, { "lfe_drive_band", 0.0f }, { "side_drive_band", 2.0f } } },

        { "missing pair parameters take their defaults", state (current, ""),
          { { "centre_mix", 0.423f }, { "pairs_linked", 1.0f }, { "wet_pan_x", 0.0f }, { "rear_reverb_on", 1.0f } } },

        { "parameters that no longer exist and elements other than parameters are dropped",
          state (current, param ("early_gate", "1") + "<Extra note=\"dropped\"/>" + "<X id=\"mix\" value=\"0.9\"/>"
                              + param ("mix", "0.3")),
          { { "mix", 0.3f } }, {}, { "early_gate", "Extra", "X" } },

        { "link mask as saved, limited to nine pairs", state (current + " linkMask=\"1023\"", param ("pairs_linked", "0")),
          {}, [] (auto& f) { EXPECT_EQ (f.linkMask, 511u); } },
        { "link mask as saved", state (current + " linkMask=\"5\"", ""), {}, [] (auto& f) { EXPECT_EQ (f.linkMask, 5u); } },
        { "no link mask, pairs linked", state (current, param ("pairs_linked", "1")), {},
          [] (auto& f) { EXPECT_EQ (f.linkMask, 511u); } },
        { "no link mask, pairs not linked", state (current, param ("pairs_linked", "0")), {},
          [] (auto& f) { EXPECT_EQ (f.linkMask, 0u); } },

        { "retired attributes removed", state (current + " sizeMorphOn=\"1\" typeDev=\"3\" shortDecayOn=\"1\"", ""), {}, {},
          { "sizeMorphOn", "typeDev", "shortDecayOn" } },

        { "values no engine could take are limited or defaulted",
          state (current, param ("mix", "nan") + param ("dimension", "inf") + param ("expanse", "1e999")
                              + param ("hpf_freq", "5000") + param ("tilt_eq", "-40") + param ("reverb_type", "9")
                              + param ("nubria", "abc") + param ("centre_predelay", "-1e300") + "<X id=\"drive\" value=\"nan\"/>"
                              + "<PARAM base64:id=\"bWl4\" value=\"nan\"/><PARAM id=\"shimmer\" value=\"0.5\" value=\"inf\"/>"),
          { { "mix", 0.423f }, { "dimension", 2.0f }, { "expanse", 2.4f }, { "hpf_freq", 1000.0f }, { "tilt_eq", -12.0f },
            { "reverb_type", 6.0f }, { "nubria", 0.01f }, { "centre_predelay", 0.0f }, { "drive", 0.2f },
            { "shimmer", 0.5f } } },
    };
}

// True only when the root has no attribute of that name and no direct child has that tag or that
// id; deeper descendants are not searched.
bool goneFrom (const juce::XmlElement& xml, const juce::String& name)
{
    // An attribute left on the root counts as not gone.
    if (xml.hasAttribute (name))
        return false;

    // A child counts if either its tag or its id attribute matches.
    for (auto* child : xml.getChildIterator())
        if (child->hasTagName (name) || child->getStringAttribute ("id") == name)
            return false;

    return true;
}
} // namespace

TEST (StateMigration, OldStatesRestoreToTodaysValues)
{
    // Each case gets a fresh processor, so no case sees another's values.
    for (const auto& c : migrationCases())
    {
        SCOPED_TRACE (c.what);
        VellarisProcessor processor;
        auto& tree = processor.getParameterTree();
        setValue (tree, "expanse", 7.0f); // a global the state leaves out keeps its value

        const auto block = blockOf (c.xml);
        juce::StringArray log;
        const auto fields = restoreStateBlock (block.getData(), (int) block.getSize(), tree,
                                               [&] (const juce::String& line) { log.add (line); });
        ASSERT_TRUE (fields.has_value());
        // A good restore logs exactly one line; only the prefix up to "<" is checked because the
        // root tag may be an old one.
        ASSERT_EQ (log.size(), 1);
        // The logged count is the whole block's size, header included.
        EXPECT_TRUE (log[0].startsWith ("state loaded: " + juce::String (block.getSize()) + " bytes, <")) << log[0];

        // Relative tolerance of 1e-4 with a floor of 1: an expected 1000 may be off by 0.1.
        for (const auto& [id, expected] : c.parameters)
            EXPECT_NEAR (valueOf (tree, id), expected, 1.0e-4f * std::max (1.0f, std::abs (expected))) << id;

        if (c.checkFields)
            c.checkFields (*fields);

        // Any state that mentions the id expanse skips this, since it may set or migrate expanse
        // itself.
        if (! c.xml.contains ("\"expanse\""))
            EXPECT_NEAR (valueOf (tree, "expanse"), 7.0f, 1.0e-3f);

        // Every parameter, not just the listed ones, must end finite and between its range's ends.
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            // convertFrom0to1 turns the normalised value back into units before the range check.
            const auto v = ranged->convertFrom0to1 (ranged->getValue());
            EXPECT_TRUE (std::isfinite (v) && v >= ranged->getNormalisableRange().start
                         && v <= ranged->getNormalisableRange().end) << ranged->getParameterID();
        }

        juce::MemoryBlock resaved;
        // The migrated fields and tree are written back in today's format before the absence
        // checks.
        writeStateBlock (tree, *fields, resaved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (resaved.getData(), (int) resaved.getSize());
        ASSERT_NE (xml, nullptr);
        // Names dropped by the migration must not reappear in the new save.
        for (const auto& name : c.goneFromResavedState)
            EXPECT_TRUE (goneFrom (*xml, name)) << name;

        // What was restored saves and restores to itself.
        const auto restored = parameterValues (processor);
        // The new save is restored into the same tree with its log ignored; a current state must
        // survive a second pass unchanged.
        const auto again = restoreStateBlock (resaved.getData(), (int) resaved.getSize(), tree, [] (auto&) {});
        ASSERT_TRUE (again.has_value());
        // Fields read back from today's format equal the migrated ones, so the migration changes
        // nothing on a second pass.
        EXPECT_EQ (*again, *fields);
        // The parameters likewise stay exactly where the first restore put them.
        EXPECT_EQ (parameterValues (processor), restored);
    }
}

TEST (StateMigration, LegacyGroupsAndParamHelpers)
{
    // One entry per pair: pairs 0, 4 and 8 have no legacy group, and pairs 5 to 7 share "tops".
    const char* expected[] { nullptr, "centre", "side", "rear", nullptr, "tops", "tops", "tops", nullptr };
    // EXPECT_STREQ counts two null pointers as equal, so the null entries are checked too.
    for (int pair = 0; pair < 9; ++pair)
        EXPECT_STREQ (legacyGroupName (pair), expected[pair]) << pair;

    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();
    // The document has a mix child with a value and a drive child without one.
    auto xml = juce::parseXML (state ("", param ("mix", "0.3") + "<PARAM id=\"drive\"/>"));

    EXPECT_DOUBLE_EQ (readStateParamValue (*xml, tree, "mix"), 0.3);
    // A child without a value attribute gives the parameter's default.
    EXPECT_NEAR (readStateParamValue (*xml, tree, "drive"), 0.2, 1e-6);      // no value: the default
    EXPECT_NEAR (readStateParamValue (*xml, tree, "centre_mix"), 0.423, 1e-6); // no child: the default
    // An id the tree does not know gives 0.0.
    EXPECT_EQ (readStateParamValue (*xml, tree, "no_such"), 0.0);

    // Writing an id that exists updates that child; writing a new id appends a PARAM, so two
    // children become three.
    writeStateParamValue (*xml, "mix", 0.5);
    writeStateParamValue (*xml, "side_mix", 0.6);
    EXPECT_EQ (xml->getNumChildElements(), 3);
    EXPECT_DOUBLE_EQ (findParamChildById (*xml, "mix")->getDoubleAttribute ("value"), 0.5);
    // The appended child is a PARAM element, so later reads find it like any other.
    EXPECT_TRUE (findParamChildById (*xml, "side_mix")->hasTagName ("PARAM"));
    // An id with no child gives nullptr instead of a default.
    EXPECT_EQ (findParamChildById (*xml, "rear_mix"), nullptr);
}
