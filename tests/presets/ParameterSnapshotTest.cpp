/*
 * Tests the parameter snapshot text: a head, a pasteable factory-preset row under a line of column
 * labels, optional trailing record fields, a list of every parameter and the state that is not a
 * parameter. The formatting helpers formatFloatLiteral, getSignalOrderName and routingOfOrder are
 * checked on their own. Other tests build a snapshot from a live processor, either through the
 * editor's makeParameterSnapshot, which takes the processor and manager, or through the presets
 * one, which takes the tree, a state and a time. The text is split at CRLF, and the row cells and
 * trailing fields are parsed back for comparison with the factory table.
 */
#include "presets/ParameterSnapshot.h"
#include "common/ParameterIds.h"
#include "editor/BugReport.h"
#include "presets/PresetManager.h"
#include "support/SilentProcessor.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vellaris::presets;

namespace
{
// Splits at CRLF only. Text ending in CRLF gives no trailing empty entry, a blank line inside
// gives an empty one, and a lone LF stays inside its line.
juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    auto rest = text;

    while (rest.isNotEmpty())
    {
        lines.add (rest.upToFirstOccurrenceOf ("\r\n", false, false));
        rest = rest.fromFirstOccurrenceOf ("\r\n", false, false);
    }

    return lines;
}

/** The row's cells after the name, up to the closing brace, each without its padding. */
juce::StringArray rowCells (const juce::String& row)
{
    juce::StringArray cells;
    // Cells start at column 37, after the padded name. Cutting at " }," drops the closing brace
    // and anything after it, such as the replace hint.
    cells.addTokens (row.substring (37).upToFirstOccurrenceOf (" },", false, false), ",", {});
    cells.trim();
    return cells;
}

float literalValue (const juce::String& literal)
{
    // Every float cell must carry the f suffix, and the number is read without it.
    EXPECT_TRUE (literal.endsWithChar ('f')) << literal;
    return literal.dropLastCharacters (1).getFloatValue();
}

/** The trailing record fields a snapshot writes, by their comment names. */
std::map<juce::String, juce::String> trailingFieldsOf (const juce::String& line)
{
    std::map<juce::String, juce::String> fields;
    auto rest = line.fromFirstOccurrenceOf ("//     ", false, false).upToLastOccurrenceOf (" },", false, false);
    rest = rest.trimCharactersAtStart (".,").trim();

    juce::StringArray tokens;
    tokens.addTokens (rest, ",", {});

    for (auto token : tokens)
    {
        token = token.trim();
        fields[token.fromFirstOccurrenceOf ("/*", false, false).upToFirstOccurrenceOf ("*/", false, false)]
            = token.upToFirstOccurrenceOf (" /*", false, false);
    }

    return fields;
}

bool closeTo (float a, float b)
{
    return std::abs (a - b) <= 1.0e-4f * std::max (1.0f, std::abs (b));
}

class SnapshotOnProcessor : public ::testing::Test
{
protected:
    VellarisProcessor processor;
    juce::AudioProcessorValueTreeState& tree = processor.getParameterTree();
    PresetManager manager { tree };

    // Sets a value in plain units by converting it to normalised first. A missing id fails the
    // test and returns from set only.
    void set (const juce::String& id, float value)
    {
        auto* p = tree.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::StringArray snapshotLines() { return linesOf (vellaris::editor::makeParameterSnapshot (processor, manager)); }
};
} // namespace

TEST (ParameterSnapshotFormat, FloatLiterals)
{
    const std::pair<double, const char*> cases[] {
        { 2.0, "2.0f" },         { -81.0, "-81.0f" },      { 0.423f, "0.423f" },   { -65.6f, "-65.6f" },
        { 0.0004, "0.0f" },      { -0.0004, "0.0f" },      { 12.34567, "12.3457f" }, { 1.9996, "2.0f" },
        { 1.9994, "1.9994f" },   { 0.5, "0.5f" },          { -2.5, "-2.5f" },      { 20000.0, "20000.0f" },
        { 0.1f, "0.1f" },        { 30.74f, "30.74f" },     { 0.0015, "0.0015f" },  { 1.10001, "1.1f" },
        { -100.0, "-100.0f" },   { 0.99996, "1.0f" },
    };

    // Literals are rounded to at most four decimals, lose trailing zeros but keep one, and print
    // without a sign when they round to zero: 12.34567 gives 12.3457f, 1.9996 gives 2.0f, and
    // -0.0004 gives 0.0f.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (formatFloatLiteral (value), expected) << value;
}

TEST (ParameterSnapshotFormat, OrderNamesByShimmerPathAndCharacterPosition)
{
    const std::tuple<bool, int, const char*> cases[] {
        { true, 0, "SignalOrder::CharacterShimmerReverb" }, { false, 0, "SignalOrder::CharacterReverbShimmer" },
        { true, 1, "SignalOrder::ShimmerCharacterReverb" }, { false, 1, "SignalOrder::ReverbCharacterShimmer" },
        { true, 2, "SRC" },                                 { false, 2, "RSC" },
    };

    // Character positions 0 and 1 get full SignalOrder names, while position 2 gets the short
    // names SRC or RSC.
    for (const auto& [shimmerFirst, charPos, expected] : cases)
        EXPECT_EQ (getSignalOrderName (shimmerFirst, charPos), expected) << shimmerFirst << " " << charPos;

    // The short names must stand for the orders they describe, so that a pasted row compiles to them.
    static_assert (SRC == SignalOrder::ShimmerReverbCharacter && RSC == SignalOrder::ReverbShimmerCharacter);
    // routingOfOrder gives back the pair (shimmer path, character position), e.g. SRC gives (1,
    // 2).
    EXPECT_EQ (routingOfOrder (SRC), std::make_pair (1, 2));
    EXPECT_EQ (routingOfOrder (RSC), std::make_pair (0, 2));
}

TEST_F (SnapshotOnProcessor, HeadAndLayoutOfTheText)
{
    set ("nubria", 0.1f); // every cell within its width, so that the columns line up
    // An empty state and a fixed time make the head line predictable. juce::Time counts months
    // from zero, so the month argument prints one higher.
    const auto text = makeParameterSnapshot (tree, {}, juce::Time (2026, 11, 14, 9, 5));
    const auto lines = linesOf (text);

    EXPECT_TRUE (text.endsWith ("\r\n"));
    // Once every CRLF is removed, no lone CR or LF may remain.
    EXPECT_FALSE (text.replace ("\r\n", {}).containsAnyOf ("\r\n")) << "every line ends with CRLF";

    EXPECT_EQ (lines[0], juce::String ("// VELLARIS ") + JucePlugin_VersionString + " - parameter snapshot 2026-12-14 09:05");
    EXPECT_EQ (lines[1], "// Paste as a new row in plugins/vellaris/plugin/source/presets/PresetManager");
    EXPECT_EQ (lines[2], "// Rename \"New Preset\", bump numFactoryPresets in PresetManager, and");
    EXPECT_EQ (lines[5], "");
    EXPECT_TRUE (lines[7].startsWith ("        { \"New Preset\",              0.423f,  2.0f,    2.4f,"));

    // Header labels stand over the cells: the same columns up to hissP, one to the right after.
    const auto& header = lines[6];
    const auto& row = lines[7];
    EXPECT_TRUE (header.startsWith ("        //"));
    const std::pair<const char*, int> labels[] {
        { "mix", 37 },  { "dim", 46 },  { "exp", 55 },  { "timb", 62 }, { "asc", 69 },    { "desc", 76 },
        { "drive", 83 }, { "nubria", 90 }, { "shim", 97 }, { "modD", 104 }, { "modR", 111 }, { "diff", 118 },
        { "damp", 125 }, { "hpf", 132 }, { "lpf", 141 }, { "duck", 151 }, { "hiss", 158 },  { "gate", 165 },
        { "tilt", 174 }, { "hissP", 181 }, { "satP", 189 }, { "wowR", 197 }, { "wowN", 205 }, { "fP", 214 },
        { "nP", 221 },  { "order", 228 },
    };

    for (size_t k = 0; k < std::size (labels); ++k)
    {
        const auto [label, position] = labels[k];
        EXPECT_EQ (header.substring (position, position + (int) strlen (label)), label);
        EXPECT_EQ (header[position - 1], ' ') << label;

        // Index 20 is satP, the first label after hissP. From there on each cell starts one column
        // before its label.
        const auto cellStart = position - (k >= 20 ? 1 : 0);
        EXPECT_NE (row[cellStart], ' ') << label;
        EXPECT_EQ (row[cellStart - 1], ' ') << label;
    }
    // The header runs exactly to the end of its last label.
    EXPECT_EQ (header.length(), 233);
}

TEST_F (SnapshotOnProcessor, DefaultSettingsGiveTheLongFormWithDriveChoices)
{
    const auto lines = snapshotLines();
    const auto cells = rowCells (lines[7]);

    // The 26 cells are 16 floats, the hiss switch, 6 more floats, two path switches and the order.
    ASSERT_EQ (cells.size(), 26);
    EXPECT_EQ (cells[0], "0.423f");
    EXPECT_EQ (cells[1], "2.0f");
    EXPECT_EQ (cells[16], "false");
    EXPECT_EQ (cells[17], "-100.0f");
    EXPECT_EQ (cells[25], "SignalOrder::CharacterShimmerReverb");
    // The default drive band, frequency and slope (3, 400, 0) differ from the record's defaults
    // used as fallbacks below (0, 1000, 1). The long form is therefore written with all twelve
    // trailing fields.
    EXPECT_TRUE (lines[7].endsWith (" }, // <- replace the closing \" },\" with:"));
    EXPECT_EQ (lines[8], "        //     , 0.0f /*derez*/, 0 /*charOrder*/, 0.0f /*predelayMs*/, false /*reverse*/, "
                         "0 /*driveMode*/, true /*reverbOn*/, true /*shimmerOn*/, true /*characterOn*/, "
                         "0 /*reverbType*/, 3 /*driveBand*/, 400.0f /*driveFreq*/, 0 /*driveSlope*/ },");
    EXPECT_EQ (lines[9], "");
}

// Loading a factory preset and taking a snapshot must give back that preset's row: every cell
// and every trailing field, with the record's defaults where a field is left out.
TEST_F (SnapshotOnProcessor, EveryFactoryRowComesBackFromItsSnapshot)
{
    for (int i = 0; i < numFactoryPresets; ++i)
    {
        const auto& p = PresetManager::getFactoryPresetTable()[(size_t) i];
        SCOPED_TRACE (p.name);
        manager.loadFactoryPreset (i);
        // mix is not among the preset parameters, so it is set from the table row by hand before
        // the snapshot.
        set ("mix", p.mix);

        const auto lines = snapshotLines();
        const auto cells = rowCells (lines[7]);
        ASSERT_EQ (cells.size(), 26);

        const float floats[] { p.mix, p.dimension, p.expanse, p.timbre, p.ascend, p.descend, p.drive, p.nubria,
                               p.shimmer, p.modDepth, p.modRate, p.diffusion, p.damping, p.hpfFreq, p.lpfFreq,
                               p.duckingAmount };
        for (int k = 0; k < 16; ++k)
            EXPECT_TRUE (closeTo (literalValue (cells[k]), floats[k])) << "cell " << k << ": " << cells[k];

        EXPECT_EQ (cells[16], p.hissEnabled ? "true" : "false");
        const float later[] { p.gate, p.tiltEq, p.hiss, p.saturation, p.wowRate, p.wowRnd };
        for (int k = 0; k < 6; ++k)
            EXPECT_TRUE (closeTo (literalValue (cells[17 + k]), later[k])) << "cell " << 17 + k << ": " << cells[17 + k];

        EXPECT_EQ (cells[23], p.filterPath ? "true" : "false");
        EXPECT_EQ (cells[24], p.nubriaPath ? "true" : "false");
        const auto [shimmerPath, charPos] = routingOfOrder (p.order);
        EXPECT_EQ (cells[25], getSignalOrderName (shimmerPath == 1, charPos));

        // The long form follows the row directly, and the row ends with the replace hint. The
        // short form sits one line further down, after a caret hint.
        const auto hasTrailing = lines[7].contains ("// <- replace") || lines[8].startsWith ("        // ^");
        auto fields = hasTrailing ? trailingFieldsOf (lines[lines[7].contains ("// <- replace") ? 8 : 9])
                                  : std::map<juce::String, juce::String> {};
        const auto field = [&fields] (const char* name, const char* fallback)
        { return fields.count (name) ? fields[name] : juce::String (fallback); };

        EXPECT_TRUE (closeTo (literalValue (field ("derez", "0.0f")), p.derez));
        EXPECT_EQ (field ("charOrder", "0").getIntValue(), p.charOrder);
        EXPECT_TRUE (closeTo (literalValue (field ("predelayMs", "0.0f")), p.predelayMs));
        EXPECT_EQ (field ("reverse", "false"), p.reverse ? "true" : "false");
        EXPECT_EQ (field ("driveMode", "0").getIntValue(), p.driveMode);
        EXPECT_EQ (field ("reverbOn", "true"), p.reverbOn ? "true" : "false");
        EXPECT_EQ (field ("shimmerOn", "true"), p.shimmerOn ? "true" : "false");
        EXPECT_EQ (field ("characterOn", "true"), p.characterOn ? "true" : "false");
        EXPECT_EQ (field ("reverbType", "0").getIntValue(), p.reverbType);
        EXPECT_EQ (field ("driveBand", "0").getIntValue(), p.driveBand);
        EXPECT_TRUE (closeTo (literalValue (field ("driveFreq", "1000.0f")), p.driveFreq));
        EXPECT_EQ (field ("driveSlope", "1").getIntValue(), p.driveSlope);
    }
}

TEST_F (SnapshotOnProcessor, TrailingFieldsTakeTheShortestFormThatHoldsThem)
{
    const juce::String longHead = " }, // <- replace the closing \" },\" with:";
    const juce::String shortHead = "        // ^ non-default trailing fields. Insert INSIDE the row above, after the order value:";

    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> changes; // on top of row 9, which needs no trailing field
        juce::String rowEnd, nextLines;
    };

    // The short form, written inside the row, only reaches derez and charOrder. Any later field
    // needs the long form, which ends after driveMode, characterOn or driveSlope, whichever is the
    // first to include every differing field.
    const Case cases[] {
        { "nothing differs", {}, "SignalOrder::ShimmerCharacterReverb },", "" },
        { "derez only", { { "derez", 0.25f } }, "SignalOrder::ShimmerCharacterReverb },",
          shortHead + "|        //     ..., 0.25f /*derez*/ }," },
        { "character order only", { { "char_order", 4.0f } }, "SignalOrder::ShimmerCharacterReverb },",
          shortHead + "|        //     ..., 0.0f /*derez*/, 4 /*charOrder*/ }," },
        { "pre-delay", { { "predelay", 12.5f } }, longHead,
          "        //     , 0.0f /*derez*/, 0 /*charOrder*/, 12.5f /*predelayMs*/, false /*reverse*/, 0 /*driveMode*/ }," },
        { "reverse", { { "reverse", 1.0f }, { "derez", 0.5f } }, longHead,
          "        //     , 0.5f /*derez*/, 0 /*charOrder*/, 0.0f /*predelayMs*/, true /*reverse*/, 0 /*driveMode*/ }," },
        { "tube drive", { { "drive_mode", 1.0f } }, longHead,
          "        //     , 0.0f /*derez*/, 0 /*charOrder*/, 0.0f /*predelayMs*/, false /*reverse*/, 1 /*driveMode*/ }," },
        { "a switch off", { { "shimmer_on", 0.0f } }, longHead,
          "        //     , 0.0f /*derez*/, 0 /*charOrder*/, 0.0f /*predelayMs*/, false /*reverse*/, 0 /*driveMode*/, "
          "true /*reverbOn*/, false /*shimmerOn*/, true /*characterOn*/ }," },
        { "drive frequency within half a hertz", { { "drive_freq", 1000.0f } }, "SignalOrder::ShimmerCharacterReverb },", "" },
        { "drive frequency moved", { { "drive_freq", 1002.0f } }, longHead,
          "        //     , 0.0f /*derez*/, 0 /*charOrder*/, 0.0f /*predelayMs*/, false /*reverse*/, 0 /*driveMode*/, "
          "true /*reverbOn*/, true /*shimmerOn*/, true /*characterOn*/, 0 /*reverbType*/, 0 /*driveBand*/, "
          "1002.0f /*driveFreq*/, 1 /*driveSlope*/ }," },
        { "reverb type", { { "reverb_type", 6.0f } }, longHead,
          "        //     , 0.0f /*derez*/, 0 /*charOrder*/, 0.0f /*predelayMs*/, false /*reverse*/, 0 /*driveMode*/, "
          "true /*reverbOn*/, true /*shimmerOn*/, true /*characterOn*/, 6 /*reverbType*/, 0 /*driveBand*/, "
          "1000.0f /*driveFreq*/, 1 /*driveSlope*/ }," },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Preset 9 needs no trailing field, so each case's changes alone decide the form.
        manager.loadFactoryPreset (9);
        for (const auto& [id, value] : c.changes)
            set (id, value);

        const auto lines = snapshotLines();
        EXPECT_TRUE (lines[7].endsWith (c.rowEnd)) << lines[7];

        juce::StringArray next;
        // Collects the lines after the row up to the blank line, joined by | so that a case can
        // state them in one string.
        for (int k = 8; lines[k].isNotEmpty(); ++k)
            next.add (lines[k]);
        EXPECT_EQ (next.joinIntoString ("|"), c.nextLines);
    }
}

TEST_F (SnapshotOnProcessor, CellsThatFillTheirWidthKeepOneSpace)
{
    set ("expanse", 30.74f);
    set ("gate", -81.0f);
    const auto row = snapshotLines()[7];

    // A cell that fills its column, such as 30.74f, still gets exactly one space after the comma
    // before it.
    EXPECT_TRUE (row.contains (" 2.0f,    30.74f, 0.5f,  0.0f,")) << row;
    // Gate -81 is expected to print as -100.0f, which fills the gate column and leaves one space
    // before the next cell. The -65.6f below is padded with two.
    EXPECT_TRUE (row.contains (" false, -100.0f, 0.0f,")) << row;

    set ("gate", -65.6f);
    EXPECT_TRUE (snapshotLines()[7].contains (" false, -65.6f,  0.0f,")) << snapshotLines()[7];
}

TEST_F (SnapshotOnProcessor, ListsEveryParameterAndTheNonParameterState)
{
    manager.loadFactoryPreset (1);
    processor.autoGainEnabled = true;
    processor.ascendDescendLinked = true;
    processor.hissEnabled = true;
    set ("gate", -65.6f);

    const auto lines = snapshotLines();
    // The parameter list follows a blank line and its heading. Each line is the id padded to 16,
    // the raw value to four decimals and the parameter's text in brackets, in the id list's order.
    const auto first = lines.indexOf ("--- every parameter (id = raw value) ---");
    ASSERT_GT (first, 0);
    EXPECT_EQ (lines[first - 1], "");

    const auto& ids = vellaris::params::getParameterIdList();
    ASSERT_EQ (ids.size(), 302u);

    for (size_t k = 0; k < ids.size(); ++k)
    {
        const auto& line = lines[first + 1 + (int) k];
        auto* p = tree.getParameter (ids[k]);
        ASSERT_NE (p, nullptr) << ids[k];
        const auto expected = ids[k].paddedRight (' ', 16) + " = "
                            + juce::String (tree.getRawParameterValue (ids[k])->load(), 4) + "   ("
                            + p->getText (p->getValue(), 32) + ")";
        EXPECT_EQ (line, expected);
    }

    // Ids that presets never set, such as pairs_linked, are listed as well.
    EXPECT_TRUE (lines.contains ("pairs_linked     = 1.0000   (" + tree.getParameter ("pairs_linked")->getText (1.0f, 32) + ")"));
    EXPECT_TRUE (lines.contains (juce::String ("gate             = -65.6000   (")
                                 + tree.getParameter ("gate")->getCurrentValueAsText() + ")"));

    const auto state = first + 1 + (int) ids.size();
    EXPECT_EQ (lines[state], "");
    EXPECT_EQ (lines[state + 1], "--- non-parameter state ---");
    // The state block gives the loaded preset's name and the three flags set above, written as
    // on/off, linked/free and 1/0. Nothing follows it.
    EXPECT_EQ (lines[state + 2], "preset           = Big Cinema");
    EXPECT_EQ (lines[state + 3], "autoGain         = on");
    EXPECT_EQ (lines[state + 4], "ascDescLink      = linked");
    EXPECT_EQ (lines[state + 5], "hissEnabled      = 1");
    EXPECT_EQ (lines.size(), state + 6);
}

// A tree that lacks every parameter still lists every ID, at zero and without a text.
TEST (ParameterSnapshotWithoutParameters, MissingParametersReadAsZero)
{
    // A processor with no parameters gives a tree that holds none.
    struct Bare : SilentProcessor
    {
    } bare;

    juce::AudioProcessorValueTreeState tree (bare, nullptr, "Bare", {});
    // The state is an empty preset name with all three flags off.
    const auto lines = linesOf (makeParameterSnapshot (tree, { "", false, false, false }));

    EXPECT_TRUE (lines.contains ("pairs_linked     = 0.0000"));
    EXPECT_TRUE (lines.contains ("topfront_wow_rnd = 0.0000"));
    EXPECT_TRUE (lines.contains ("preset           = "));
    EXPECT_TRUE (lines.contains ("autoGain         = off"));
    EXPECT_TRUE (lines.contains ("ascDescLink      = free"));
    EXPECT_TRUE (lines.contains ("hissEnabled      = 0"));
    // Zero everywhere: the gate reads 0, the order is shimmer after the reverb, character first.
    EXPECT_TRUE (lines[7].contains ("SignalOrder::CharacterReverbShimmer")) << lines[7];
}
