/*
 * Turns the parameter tree's current values into a text block a developer can paste into the
 * factory preset table. `SettingsReader` reads each parameter by ID in real units. `headerLine`
 * and `rowLine` lay those values out in columns, at fixed character positions and widths.
 * `trailingFields` adds the record's later fields only when they differ from the record defaults.
 * `makeParameterSnapshot` joins, in this order: a comment header, the row, a listing of every
 * parameter with its raw and display value, and the caller's non-parameter extras. Every line ends
 * with CRLF.
 */
#include "ParameterSnapshot.h"

#include "common/ParameterIds.h"
#include "dsp/common/ReverbType.h"

#include <cmath>
#include <cstdio>

namespace vellaris::presets
{
namespace
{
constexpr const char* newLine = "\r\n";
constexpr const char* rowIndent = "        ";

// Formats through snprintf's "%.*f" to get exactly the given number of decimals, e.g. 20000 with 4
// gives "20000.0000".
juce::String fixedDecimals (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

juce::String padRight (const juce::String& text, int width)
{
    return text.paddedRight (' ', width);
}

/** A cell of the row: the text and a comma, padded to the width, but never closer than one space. */
juce::String cell (const juce::String& text, int width)
{
    // Example: "0.5f" with width 7 becomes "0.5f," and is padded to "0.5f,  ". "20000.0f" with
    // width 9 is already 9 characters with its comma, so it gets a single trailing space instead.
    const auto withComma = text + ",";
    return withComma.length() < width ? padRight (withComma, width) : withComma + " ";
}

juce::String word (bool b)
{
    return b ? "true" : "false";
}

/** Reads the current settings by bare ID, as the parameter tree holds them in real units. */
struct SettingsReader
{
    const juce::AudioProcessorValueTreeState& parameters;

    // A missing ID reads as 0, so a row can still be produced when an ID is absent from the tree.
    float raw (const char* id) const
    {
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    }

    // Choice and integer parameters are stored as floats, so they are rounded to the nearest whole
    // number. `flag` treats 0.5 and above as on.
    int integer (const char* id) const { return (int) std::lround (raw (id)); }
    bool flag (const char* id) const { return raw (id) >= 0.5f; }
    juce::String literal (const char* id) const { return formatFloatLiteral (raw (id)); }
};

// Labels of the header line and the character position each starts at; the row's name cell
// ends at 37.
struct HeaderLabel
{
    const char* label;
    int position;
};

// Each position matches the running width of the row's cells: the row's name cell ends at 37, the
// first 9-wide mix cell then ends at 46, and so on. Changing a width in `rowLine` needs the
// matching positions here moved.
constexpr HeaderLabel headerLabels[] {
    { "mix", 37 },    { "dim", 46 },   { "exp", 55 },   { "timb", 62 },  { "asc", 69 },
    { "desc", 76 },   { "drive", 83 }, { "nubria", 90 }, { "shim", 97 }, { "modD", 104 },
    { "modR", 111 },  { "diff", 118 }, { "damp", 125 }, { "hpf", 132 },  { "lpf", 141 },
    { "duck", 151 },  { "hiss", 158 }, { "gate", 165 }, { "tilt", 174 }, { "hissP", 181 },
    { "satP", 189 },  { "wowR", 197 }, { "wowN", 205 }, { "fP", 214 },   { "nP", 221 },
    { "order", 228 },
};

juce::String headerLine()
{
    juce::String line = juce::String (rowIndent) + "//";

    // The line is padded up to each label's start, then the label is appended. A label longer than
    // the gap to the next position pushes the next label right rather than being cut, because
    // padding never truncates.
    for (const auto& [label, position] : headerLabels)
        line = padRight (line, position) + label;

    return line;
}

juce::String rowLine (const SettingsReader& s)
{
    struct FloatCell
    {
        const char* id;
        int width;
    };

    constexpr FloatCell leadingCells[] {
        { "mix", 9 },      { "dimension", 9 }, { "expanse", 7 },  { "timbre", 7 },  { "ascend", 7 },
        { "descend", 7 },  { "drive", 7 },     { "nubria", 7 },   { "shimmer", 7 }, { "mod_depth", 7 },
        { "mod_rate", 7 }, { "diffusion", 7 }, { "damping", 7 },  { "hpf_freq", 9 }, { "lpf_freq", 10 },
        { "ducking_amount", 7 },
    };

    // The name cell always holds the placeholder "New Preset", which the developer renames after
    // pasting.
    auto line = juce::String (rowIndent) + "{ " + cell ("\"New Preset\"", 27);

    for (const auto& [id, width] : leadingCells)
        line << cell (s.literal (id), width);

    // A gate at its minimum is the table's "off".
    const auto gate = s.raw ("gate");
    // The hiss column is written as true whenever the hiss level is above zero; the separate
    // hissEnabled extra is not consulted here. A gate at -80.99 or below is written as -100.0f,
    // the table's "off" value, which a load later limits back to -81.
    line << cell (word (s.raw ("hiss") > 0.0f), 7)
         << cell (formatFloatLiteral (gate <= -80.99f ? -100.0 : (double) gate), 9)
         << cell (s.literal ("tilt_eq"), 7)
         << cell (s.literal ("hiss"), 7)
         << cell (s.literal ("saturation"), 8)
         << cell (s.literal ("wow_rate"), 8)
         << cell (s.literal ("wow_rnd"), 9)
         << cell (word (s.flag ("filter_path")), 7)
         << cell (word (s.flag ("nubria_path")), 7)
         << getSignalOrderName (s.flag ("shimmer_path"), juce::jlimit (0, 2, s.integer ("char_pos")))
         << " },";

    return line;
}

/** The record fields after the order, written only where they differ from the record's defaults. */
juce::String trailingFields (const SettingsReader& s)
{
    const auto derez = s.raw ("derez");
    const auto charOrder = juce::jlimit (0, 5, s.integer ("char_order"));
    const auto predelay = s.raw ("predelay");
    const auto reverse = s.flag ("reverse");
    const auto driveMode = s.integer ("drive_mode");
    const bool switches[] { s.flag ("reverb_on"), s.flag ("shimmer_on"), s.flag ("character_on") };
    const auto reverbType = s.integer ("reverb_type");
    const auto driveBand = s.integer ("drive_band");
    const auto driveFreq = s.raw ("drive_freq");
    const auto driveSlope = s.integer ("drive_slope");

    // Each comparison is against the table record's default for that field: the reverb type
    // against NUBRIA's index, the band against 0, the frequency within 0.5 Hz of 1000, and the
    // slope against 1.
    const bool choicesDiffer = reverbType != twdsp::indexOfReverbType (twdsp::ReverbType::nubria) || driveBand != 0 || std::abs (driveFreq - 1000.0f) > 0.5f || driveSlope != 1;
    // The record's fields are positional. The switches come before the reverb type, so they must
    // be written whenever the choices differ, even if all three switches are on.
    const bool switchesNeeded = ! switches[0] || ! switches[1] || ! switches[2] || choicesDiffer;

    juce::String text;

    if (predelay > 0.0f || reverse || driveMode != 0 || switchesNeeded)
    {
        text << " // <- replace the closing \" },\" with:" << newLine
             << rowIndent << "//     , " << formatFloatLiteral (derez) << " /*derez*/, " << charOrder
             << " /*charOrder*/, " << formatFloatLiteral (predelay) << " /*predelayMs*/, " << word (reverse)
             << " /*reverse*/, " << driveMode << " /*driveMode*/";

        if (switchesNeeded)
            text << ", " << word (switches[0]) << " /*reverbOn*/, " << word (switches[1]) << " /*shimmerOn*/, "
                 << word (switches[2]) << " /*characterOn*/";

        if (choicesDiffer)
            text << ", " << reverbType << " /*reverbType*/, " << driveBand << " /*driveBand*/, "
                 << formatFloatLiteral (driveFreq) << " /*driveFreq*/, " << driveSlope << " /*driveSlope*/";

        text << " },";
    }
    else if (derez > 0.0f || charOrder != 0)
    {
        text << newLine << rowIndent
             << "// ^ non-default trailing fields. Insert INSIDE the row above, after the order value:" << newLine
             << rowIndent << "//     ..., " << formatFloatLiteral (derez) << " /*derez*/";

        if (charOrder != 0)
            text << ", " << charOrder << " /*charOrder*/";

        text << " },";
    }

    return text;
}

juce::String listingLine (const juce::String& name, const juce::String& value)
{
    return padRight (name, 16) + " = " + value;
}

juce::String parameterLine (const juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
{
    auto* parameter = parameters.getParameter (id);

    // A parameter missing from the tree is listed as 0.0000 with no display text, so the listing
    // still covers every ID.
    if (parameter == nullptr)
        return listingLine (id, fixedDecimals (0.0, 4));

    const auto raw = parameters.getRawParameterValue (id)->load (std::memory_order_relaxed);
    // The bracketed text is the parameter's own display of its current normalised value, limited
    // to 32 characters.
    return listingLine (id, fixedDecimals (raw, 4)) + "   (" + parameter->getText (parameter->getValue(), 32) + ")";
}
} // namespace

juce::String formatFloatLiteral (double value)
{
    // Within 0.0005 of a whole number, the value is written as that whole number. For example,
    // 1.9996 gives "2.0f". Otherwise it is written to four decimals with trailing zeros dropped,
    // so 0.4230 gives "0.423f".
    const auto nearest = std::round (value); // halves away from zero
    juce::String text;

    if (std::abs (value - nearest) <= 0.0005)
    {
        text = juce::String ((juce::int64) nearest) + ".0";
    }
    else
    {
        text = fixedDecimals (value, 4);

        while (text.containsChar ('.') && text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);

        // Keeps at least one digit after the point, so the result is always a float literal.
        if (text.endsWithChar ('.'))
            text << "0";
    }

    return text + "f";
}

juce::String getSignalOrderName (bool shimmerBeforeReverb, int charPos)
{
    switch (charPos)
    {
        case 0: return shimmerBeforeReverb ? "SignalOrder::CharacterShimmerReverb" : "SignalOrder::CharacterReverbShimmer";
        case 1: return shimmerBeforeReverb ? "SignalOrder::ShimmerCharacterReverb" : "SignalOrder::ReverbCharacterShimmer";
        // Position 2 is the character-last orders, written with the table's short aliases SRC and
        // RSC.
        default: return shimmerBeforeReverb ? "SRC" : "RSC";
    }
}

juce::String makeParameterSnapshot (const juce::AudioProcessorValueTreeState& parameters,
                                    const SnapshotExtras& extras,
                                    juce::Time now)
{
    const SettingsReader settings { parameters };
    juce::String text;

    // Every piece goes through this lambda so that each line, including blank ones, ends with
    // CRLF.
    const auto line = [&text] (const juce::String& content) { text << content << newLine; };

    line (juce::String ("// VELLARIS ") + JucePlugin_VersionString + " - parameter snapshot " + now.formatted ("%Y-%m-%d %H:%M"));
    line ("// Paste as a new row in plugins/vellaris/plugin/source/presets/PresetManager");
    line ("// Rename \"New Preset\", bump numFactoryPresets in PresetManager, and");
    line ("// file it under a category in PresetManager::getPresetFolder (both arrays");
    line ("// are numFactoryPresets long, so a missing folder is a compile error).");
    line ({});
    line (headerLine());
    line (rowLine (settings) + trailingFields (settings));
    line ({});
    line ("--- every parameter (id = raw value) ---");

    // Lists every ID from the parameter list, not only those in the factory row, so settings the
    // row leaves out, such as mix, are still recorded.
    for (const auto& id : vellaris::params::getParameterIdList())
        line (parameterLine (parameters, id));

    line ({});
    line ("--- non-parameter state ---");
    line (listingLine ("preset", extras.factoryPresetName));
    line (listingLine ("autoGain", extras.autoGainEnabled ? "on" : "off"));
    line (listingLine ("ascDescLink", extras.ascendDescendLinked ? "linked" : "free"));
    line (listingLine ("hissEnabled", extras.hissEnabled ? "1" : "0"));

    return text;
}
} // namespace vellaris::presets
