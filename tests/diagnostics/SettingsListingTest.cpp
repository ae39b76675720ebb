/*
 * Checks the settings listing in a problem report. The listing opens with a header naming the
 * plugin and counting the parameters that moved from default. A [PARAMETERS] section then gives
 * each moved parameter its id, its value in real units, the text its face shows and its default
 * text. An [OTHER STATE] section walks the saved XML while leaving out parameter elements.
 * ListingProcessor supplies one parameter of each JUCE kind plus a saved-state blob each test
 * sets, and setReal moves a ranged parameter by a value in its own units. Two helpers are tested
 * first: the shortest float text and the quoting of values, which applies a size limit.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/ReportTexts.h"
#include "diagnostics/SettingsListing.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

using namespace diagtest;

namespace
{
/** A parameter without an ID, whose text function gives nothing. */
class NamelessParameter : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    // Seventy characters, so the 64-character id column that this parameter sets must come from
    // clipping the name.
    juce::String getName (int maximumLength) const override
    {
        return juce::String::repeatedString ("n", 70).substring (0, maximumLength);
    }
    juce::String getLabel() const override { return "Hz"; }
    // Empty text, so the face part of the row shows only the label "Hz".
    juce::String getText (float, int) const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }

    float value = 0.0f;
};

/** A processor with one parameter of each kind and a state blob the test chooses. */
class ListingProcessor : public FakeProcessor
{
public:
    ListingProcessor()
    {
        // Range -60..12 dB in steps of 0.1, default 0.0, so -6.5 sits exactly on a step and reads
        // back unchanged.
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", { -60.0f, 12.0f, 0.1f }, 0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));
        addParameter (mode = new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "Tape", "Tube", "Glass" }, 0));
        addParameter (flag = new juce::AudioParameterBool ({ "flag", 1 }, "Flag", false,
                                                           juce::AudioParameterBoolAttributes().withAutomatable (false)));
        addParameter (steps = new juce::AudioParameterInt ({ "steps", 1 }, "Steps", 0, 16, 4,
                                                           juce::AudioParameterIntAttributes().withLabel ("st")));
        // addParameter takes ownership of each parameter; the member pointers are only for the
        // tests to reach them.
        addParameter (nameless = new NamelessParameter());
        addParameter (speed = new juce::AudioParameterFloat (
                          { "speed", 1 }, "Speed", { 0.0f, 10.0f }, 1.0f,
                          juce::AudioParameterFloatAttributes().withLabel ("Hz").withStringFromValueFunction (
                              [] (float v, int) { return juce::String (v, 1) + " Hz"; })));
    }

    juce::AudioParameterFloat* gain;
    juce::AudioParameterChoice* mode;
    juce::AudioParameterBool* flag;
    juce::AudioParameterInt* steps;
    NamelessParameter* nameless;
    juce::AudioParameterFloat* speed;
    // Returned unchanged by getStateInformation; it starts empty, and an empty state produces no
    // [OTHER STATE] section.
    juce::MemoryBlock state;

    const juce::String getName() const override { return "TESTFX"; }
    void getStateInformation (juce::MemoryBlock& destData) override { destData = state; }

    void setStateXml (const juce::String& xml)
    {
        state.reset();
        // Stores the XML in JUCE's binary wrapper, which the listing has to recognise before it
        // can walk the elements.
        copyXmlToBinary (*juce::parseXML (xml), state);
    }
};

void setReal (juce::RangedAudioParameter& parameter, float value)
{
    // Converts real units to the normalised 0..1 value before setting. For gain, -6.5 in -60..12
    // gives 53.5 / 72 ≈ 0.743.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}
}

TEST (ShortestFloatText, ReadsBackAsTheSameFloat)
{
    // The expected text is the shortest %g form that reads back as the same float, even where a
    // longer text would look plainer. 120 becomes "1.2e+02", 1/3 needs eight digits, and 0.1f +
    // 0.2f already rounds to 0.3f. Negative zero prints as "0".
    const struct { float value; const char* text; } cases[] {
        { 0.1f, "0.1" },
        { -0.0f, "0" },
        { 0.0f, "0" },
        { 120.0f, "1.2e+02" }, // the shortest %g text, not the plainest
        { 0.423f, "0.423" },
        { -81.0f, "-81" },
        { 1.0f / 3.0f, "0.33333334" },
        { 0.1f + 0.2f, "0.3" },
        { 100.1f, "100.1" },
        { 16777216.0f, "16777216" },
        { 1.0e-7f, "1e-07" },
        { 2.5e10f, "2.5e+10" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (tw::shortestFloatText (c.value), c.text) << c.text;
        // The text is read as a double and narrowed to float, since float equality is what "reads
        // back the same" means here.
        EXPECT_EQ ((float) tw::shortestFloatText (c.value).getDoubleValue(), c.value) << c.text;
    }
}

TEST (QuoteForReport, EscapesControlCharactersAndRefusesEmbeddedData)
{
    // Backslash, double quote, CR, LF and tab are escaped, while a non-ASCII letter is kept as it
    // is.
    const struct { juce::String text, quoted; } cases[] {
        { "", "\"\"" },
        { "plain", "\"plain\"" },
        { "a\\b", "\"a\\\\b\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "one\r\ntwo\tthree", "\"one\\r\\ntwo\\tthree\"" },
        { juce::String::fromUTF8 ("K\xc3\xb6ln"), juce::String::fromUTF8 ("\"K\xc3\xb6ln\"") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tw::quoteForReport (c.text), c.quoted) << c.text;

    // Text exactly maxQuotedLength long is still quoted. One character more, 65537 in total, is
    // replaced by a character count.
    const auto longest = juce::String::repeatedString ("x", tw::maxQuotedLength);
    EXPECT_EQ (tw::quoteForReport (longest), "\"" + longest + "\"");
    EXPECT_EQ (tw::quoteForReport (longest + "y"), "(65537 characters -- embedded data, not copied)");
}

TEST (SettingsListing, RowsShowValueFaceAndDefaultOfEachKind)
{
    ListingProcessor processor;
    // Worked rows: mode index 2 shows "Glass", flag true shows "On", and steps 9 shows "9 st". The
    // nameless parameter has no ranges, so its value column is the raw 0.25.
    setReal (*processor.gain, -6.5f);
    *processor.mode = 2;
    *processor.flag = true;
    *processor.steps = 9;
    processor.nameless->setValue (0.25f);
    setReal (*processor.speed, 2.0f);

    const auto lines = reportLines (tw::listChangedSettings (processor));
    // The longest id here, the clipped nameless one at 64 characters, sets the width every other
    // id is padded to.
    const juce::String nameless = juce::String::repeatedString ("n", 64);
    const auto pad = [] (int blanks) { return juce::String::repeatedString (" ", blanks); };

    EXPECT_EQ (lines[0], "# TESTFX 1.5.0 -- settings");
    // The count covers the nameless parameter too, so all six are counted as moved.
    EXPECT_EQ (lines[1], "# 6 of 6 parameters moved from default; the rest are at default and not listed.");
    // The value column is padded to the widest value ("-6.5", "true", "0.25") and followed by two
    // spaces, so every opening parenthesis lines up.
    const juce::StringArray expected {
        "  gain" + pad (60) + " = -6.5  (-6.5 dB; default 0.0 dB)",
        "  mode" + pad (60) + " = 2     (Glass; default Tape)",
        "  flag" + pad (60) + " = true  (On; default Off)  [no control]",
        "  steps" + pad (59) + " = 9     (9 st; default 4 st)",
        "  " + nameless + " = 0.25  (Hz; default Hz)",
        "  speed" + pad (59) + " = 2     (2.0 Hz; default 1.0 Hz)",
    };
    EXPECT_EQ (sectionOf (lines, "[PARAMETERS]"), expected);
}

TEST (SettingsListing, UnmovedAndBarelyMovedParametersAreLeftOut)
{
    ListingProcessor processor;
    // A normalised change of 0.0000005 is treated as unmoved, so the row is left out and the
    // counts stay at zero.
    processor.nameless->setValue (0.0000005f);

    const auto lines = reportLines (tw::listChangedSettings (processor));
    EXPECT_EQ (lines[1], "# 0 of 6 parameters moved from default; the rest are at default and not listed.");
    EXPECT_EQ (sectionOf (lines, "[PARAMETERS]"), juce::StringArray ("  (everything at default)"));
    // The saved state is empty here, so the section heading must not appear at all.
    EXPECT_FALSE (lines.contains ("[OTHER STATE]  (saved with the session, not parameters)"))
        << "an empty saved state adds no section";
}

TEST (SettingsListing, OtherStateWalksTheSavedXmlWithoutParameters)
{
    ListingProcessor processor;
    // Root attributes get one row each. Every other element gets one row, listing its attributes
    // or its trimmed, quoted text under a slash-joined path. PARAM elements are skipped together
    // with all their children, and EMPTY, which has neither, gives no row. The newline entity
    // comes out escaped as \n, and the 70000-character text is too long to quote, so it appears as
    // a count.
    processor.setStateXml (R"(<ROOT schema="3" note="two&#10;lines">
                                <PARAM id="gain" value="1"><INNER deep="x"/></PARAM>
                                <VIEW width="800" height="600"><PANEL open="1"/><TITLE>  My mix  </TITLE></VIEW>
                                <EMPTY/>
                                <BLOB>)" + juce::String::repeatedString ("A", 70000) + R"(</BLOB>
                              </ROOT>)");

    const auto lines = reportLines (tw::listChangedSettings (processor));
    const juce::StringArray expected {
        "  ROOT: schema=\"3\"",
        "  ROOT: note=\"two\\nlines\"",
        "  VIEW: width=\"800\" height=\"600\"",
        "  VIEW/PANEL: open=\"1\"",
        "  VIEW/TITLE: \"My mix\"",
        "  BLOB: (70000 characters -- embedded data, not copied)",
    };
    EXPECT_EQ (sectionOf (lines, "[OTHER STATE]  (saved with the session, not parameters)"), expected);
}

TEST (SettingsListing, StateThatIsNotXmlIsNamedNotShown)
{
    ListingProcessor processor;
    // Twenty-four plain bytes lack the binary XML wrapper, so the section names the state as not
    // XML instead of printing it.
    processor.state.append ("not a state block at all", 24);

    const auto lines = reportLines (tw::listChangedSettings (processor));
    EXPECT_EQ (sectionOf (lines, "[OTHER STATE]  (saved with the session, not parameters)"),
               juce::StringArray ("  (the saved state is not XML -- not shown)"));
}

TEST (SettingsListing, FreshPluginListsNothingButItsOtherState)
{
    // In the real plugin a fresh instance has every parameter at default, yet its saved state
    // still carries attributes outside the parameters. No row of that state may contain "PARAM",
    // since parameter elements are skipped.
    VellarisProcessor processor;
    const auto lines = reportLines (tw::listChangedSettings (processor));
    const auto parameterCount = processor.getParameters().size();

    EXPECT_EQ (lines[0], "# VELLARIS 1.5.0 -- settings");
    EXPECT_EQ (lines[1], "# 0 of " + juce::String (parameterCount)
                             + " parameters moved from default; the rest are at default and not listed.");
    EXPECT_EQ (lines[2], "# <id> = <value>  (<what the face shows>; default <...>)   value: real units, a choice's index");
    EXPECT_EQ (sectionOf (lines, "[PARAMETERS]"), juce::StringArray ("  (everything at default)"));

    const auto other = sectionOf (lines, "[OTHER STATE]  (saved with the session, not parameters)");
    EXPECT_TRUE (other.contains ("  VellarisParameters: paramSchema=\"141\"")) << other.joinIntoString ("\n");
    EXPECT_TRUE (other.contains ("  VellarisParameters: linkMask=\"511\"")) << other.joinIntoString ("\n");

    for (const auto& line : other)
        EXPECT_FALSE (line.contains ("PARAM")) << line;
}

TEST (SettingsListing, RowsOfThePlugInLineUpTheirColumns)
{
    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();
    // hpf_freq at 120 prints as "1.2e+02", which at seven characters sets the value column width;
    // "mix" is padded to the width of "hpf_freq".
    setReal (*tree.getParameter ("mix"), 0.5f);
    setReal (*tree.getParameter ("hpf_freq"), 120.0f);

    const auto rows = sectionOf (reportLines (tw::listChangedSettings (processor)), "[PARAMETERS]");
    ASSERT_EQ (rows.size(), 2) << rows.joinIntoString ("\n");
    EXPECT_TRUE (rows[0].startsWith ("  mix      = 0.5      (")) << rows[0];
    EXPECT_TRUE (rows[1].startsWith ("  hpf_freq = 1.2e+02  (")) << rows[1];
    // Both rows must put " = " and "  (" at the same columns.
    EXPECT_EQ (rows[0].indexOf (" = "), rows[1].indexOf (" = "));
    EXPECT_EQ (rows[0].indexOf ("  ("), rows[1].indexOf ("  ("));
}
