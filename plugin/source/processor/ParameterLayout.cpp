/*
 * Builds the plugin's parameter layout from a table of float rows plus hand-written bool and
 * choice parameters, appending everything in a fixed creation order. Each float is described once
 * as a FloatRow; floatRow finds a row by ID, and that row's range(), default and floatAttributes
 * give both the global parameter and each pair's copy. createParameterLayout calls the add helpers
 * in sequence and passes the active-pairs mask down to the pair and Y-position factories, so the
 * order of these calls is the parameters' creation order.
 */
#include "ParameterLayout.h"

#include <optional>
#include <string_view>

namespace vellaris::params
{
namespace
{
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // Every parameter ID gets version hint 1.
    juce::ParameterID pid (const juce::String& id) { return { id, 1 }; }

    /** A float parameter's row: range, skew (or the centre it puts in the middle) and default. */
    struct FloatRow
    {
        const char* id;
        const char* name;
        float start, end, interval;
        // Used only when skewCentre is empty; in JUCE a skew below 1 gives more of the control to
        // the low end, e.g. mod_rate's 0.4.
        float skew;
        // When set, overrides skew with the skew that puts this value at the middle, e.g.
        // dimension's 2.0 inside 0.5..5.0, or drive_freq's 632 inside 20..20000.
        std::optional<float> skewCentre;
        float defaultValue;
        // Ninth positional field of a row; timbre, early_mod, saturation, gate and wow_rate set it
        // false and are created non-automatable through floatAttributes.
        bool automatable = true;
        // Set only by the input and output gain rows; range() then returns gainRange() and start,
        // end, interval and skew are ignored.
        bool gainLaw = false;

        juce::NormalisableRange<float> range() const
        {
            if (gainLaw)
                return gainRange();

            return { start, end, interval, skewCentre ? skewForCentre (start, end, *skewCentre) : skew };
        }
    };

    // clang-format off
    const FloatRow floatRows[] {
        { "mix",            "Mix",         0.0f,   1.0f,     0.001f, 0.5f,  {},      0.423f },
        { "dimension",      "Dimension",   0.5f,   5.0f,     0.01f,  1.0f,  2.0f,    2.0f },
        { "expanse",        "Expanse",     0.1f,   40.0f,    0.01f,  0.5f,  {},      2.4f },
        { "timbre",         "Timbre",      0.0f,   1.0f,     0.001f, 1.0f,  {},      0.5f, false },
        { "ascend",         "Ascend",      0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f },
        { "descend",        "Descend",     0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f },
        { "drive",          "Drive",       0.0f,   1.0f,     0.001f, 1.0f,  {},      0.2f },
        { "nubria",         "Nubria",      0.01f,  1.0f,     0.001f, 1.0f,  {},      0.109f },
        { "shimmer",        "Shimmer",     0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f },
        { "input_gain",     "Input",       0.0f,   gainMaximum, 0.0f, 1.0f, {},      gainUnity, true, true },
        { "output_gain",    "Output",      0.0f,   gainMaximum, 0.0f, 1.0f, {},      gainUnity, true, true },
        { "mod_depth",      "Mod Depth",   0.0f,   1.0f,     0.001f, 1.0f,  {},      0.5f },
        { "mod_rate",       "Mod Rate",    0.0f,   10.0f,    0.01f,  0.4f,  {},      1.0f },
        { "diffusion",      "Diffusion",   0.0f,   1.0f,     0.001f, 1.0f,  {},      1.0f },
        { "damping",        "Damping",     0.0f,   1.0f,     0.001f, 1.0f,  {},      0.8f },
        { "hpf_freq",       "HPF",         20.0f,  1000.0f,  1.0f,   0.35f, {},      40.0f },
        { "lpf_freq",       "LPF",         500.0f, 20000.0f, 1.0f,   0.35f, {},      8000.0f },
        { "early_mod",      "Early Mod",   0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f, false },
        { "ducking_amount", "Ducking",     0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f },
        { "tilt_eq",        "Tilt EQ",     -12.0f, 12.0f,    0.01f,  1.0f,  {},      0.0f },
        { "hiss",           "Nubria Hiss", 0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f },
        { "saturation",     "Saturation",  0.0f,   1.0f,     0.001f, 1.0f,  {},      1.0f, false },
        { "gate",           "Gate",        -81.0f, 0.0f,     0.1f,   1.0f,  {},      -81.0f, false },
        { "wow_rate",       "Nubria Rate", 0.0f,   4.0f,     0.001f, 1.0f,  0.1f,    0.1f, false },
        { "wow_rnd",        "Nubria Mod",  0.0f,   4.0f,     0.001f, 1.0f,  1.0f,    1.0f },
        { "derez",          "Derez",       0.0f,   1.0f,     0.001f, 1.0f,  {},      0.0f },
    };
    // clang-format on

    const FloatRow predelayRow { "predelay", "Pre-Delay", 0.0f, 500.0f, 0.1f, 0.5f, {}, 0.0f };
    // Not in floatRows, so floatRow never finds it; addPairChoiceParameters reads it directly, and
    // its 400 Hz default lies below the 632 Hz centre.
    const FloatRow driveFreqRow { "drive_freq", "Drive Freq", 20.0f, 20000.0f, 1.0f, 1.0f, 632.0f, 400.0f };
    // Only range() is used: -1..1 in steps of 0.001 for all four positions; its empty ID, name and
    // default are not read.
    const FloatRow positionRow { "", "", -1.0f, 1.0f, 0.001f, 1.0f, {}, 0.0f };

    // Linear search through floatRows by ID; rows kept outside the table (predelay, drive_freq,
    // positions) are not found here.
    const FloatRow& floatRow (std::string_view id)
    {
        for (auto& row : floatRows)
            if (id == row.id)
                return row;

        // An unknown ID trips a debug assertion, then the mix row is returned, so the parameter is
        // still created, but with mix's range and default.
        jassertfalse;
        return floatRows[0];
    }

    juce::AudioParameterFloatAttributes floatAttributes (const FloatRow& row)
    {
        // Carries only the automatable flag; labels such as ms or Hz are added at the call sites
        // that build their own attributes.
        return juce::AudioParameterFloatAttributes().withAutomatable (row.automatable);
    }

    /** Appends one pair's copy of a base parameter: a float row, or the one bool of the 22. */
    void addPairParameter (Layout& layout, const ActivePairMask* mask, int pair, std::string_view baseId)
    {
        const auto id = pid (pairParameterId (pair, juce::String (baseId.data())));

        // Checked before the row lookup because filter_path has no FloatRow; floatRow would assert
        // and return the mix row.
        if (baseId == "filter_path")
        {
            layout.add (makePairBoolParameter (mask, pair, id, pairParameterName (pair, "Filter Path"), false));
            return;
        }

        // The pair's copy reuses the global row's range, default and automatable flag, so editing
        // a row changes the global parameter and each pair copy that shares its ID.
        const auto& row = floatRow (baseId);
        layout.add (makePairFloatParameter (mask, pair, id, pairParameterName (pair, row.name),
                                            row.range(), row.defaultValue, floatAttributes (row)));
    }

    void addGlobalParameters (Layout& layout)
    {
        // globalIds' order is the globals' creation order; the IDs matched below become bools or
        // choices, and every other ID must have a float row.
        for (std::string_view id : globalIds)
        {
            const auto pidOf = pid (juce::String (id.data()));

            // nubria_path, char_order and pairs_linked are created non-automatable; shimmer_path
            // defaults to true and takes its own text conversion attributes.
            if (id == "filter_path")
                layout.add (std::make_unique<juce::AudioParameterBool> (pidOf, "Filter Path", false));
            else if (id == "nubria_path")
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    pidOf, "Nubria Path", false, juce::AudioParameterBoolAttributes().withAutomatable (false)));
            else if (id == "shimmer_path")
                layout.add (std::make_unique<juce::AudioParameterBool> (pidOf, "Shimmer Position", true,
                                                                        shimmerPositionAttributes()));
            else if (id == "char_pos")
                layout.add (std::make_unique<juce::AudioParameterChoice> (pidOf, "Character Position", charPosChoices, 0));
            else if (id == "char_order")
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    pidOf, "Character Order", charOrderChoices, 0,
                    juce::AudioParameterChoiceAttributes().withAutomatable (false)));
            else if (id == "pairs_linked")
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    pidOf, "Surround Pairs Linked", true, juce::AudioParameterBoolAttributes().withAutomatable (false)));
            else
            {
                // Global floats go through makeFloatParameter, which takes no mask.
                const auto& row = floatRow (id);
                layout.add (makeFloatParameter (pidOf, row.name, row.range(), row.defaultValue, floatAttributes (row)));
            }
        }
    }

    void addPairSwitchParameters (Layout& layout, const ActivePairMask* mask, int pair)
    {
        // All three switches default to on.
        layout.add (makePairBoolParameter (mask, pair, pid (pairParameterId (pair, "reverb_on")),
                                           pairParameterName (pair, "Reverb On"), true));
        layout.add (makePairBoolParameter (mask, pair, pid (pairParameterId (pair, "shimmer_on")),
                                           pairParameterName (pair, "Shimmer On"), true));
        layout.add (makePairBoolParameter (mask, pair, pid (pairParameterId (pair, "character_on")),
                                           pairParameterName (pair, "Character On"), true));
    }

    void addPairChoiceParameters (Layout& layout, const ActivePairMask* mask, int pair)
    {
        // Default indices: 0 is "Nubria" in reverbTypeChoices, 3 is "HPF" in driveBandChoices, 0
        // is "6 dB/oct" for drive_slope.
        layout.add (makePairChoiceParameter (mask, pair, pid (pairParameterId (pair, "reverb_type")),
                                             pairParameterName (pair, "Reverb Type"), reverbTypeChoices, 0));
        layout.add (makePairChoiceParameter (mask, pair, pid (pairParameterId (pair, "drive_band")),
                                             pairParameterName (pair, "Drive Band"), driveBandChoices, 3));
        // A float among the choices, matching PairChoice where driveFreq comes third; it gets
        // default attributes plus the Hz label, so it is not marked non-automatable.
        layout.add (makePairFloatParameter (mask, pair, pid (pairParameterId (pair, "drive_freq")),
                                            pairParameterName (pair, driveFreqRow.name), driveFreqRow.range(),
                                            driveFreqRow.defaultValue,
                                            juce::AudioParameterFloatAttributes().withLabel ("Hz")));
        layout.add (makePairChoiceParameter (mask, pair, pid (pairParameterId (pair, "drive_slope")),
                                             pairParameterName (pair, "Drive Slope"), driveSlopeChoices, 0));
    }

    void addPositionParameters (Layout& layout, const ActivePairMask* mask)
    {
        const auto range = positionRow.range();
        // X positions are created without the mask; only the Y positions take it. Each default of
        // 0 is the middle of -1..1.
        const auto y = yPositionAttributes();

        layout.add (makeFloatParameter (pid ("wet_pan_x"), "Reverb Position X", range, 0.0f, xPositionAttributes()));
        layout.add (makeWideOnlyFloatParameter (mask, pid ("wet_pan_y"), "Reverb Position Y", range, 0.0f, y));
        layout.add (makeFloatParameter (pid ("source_pan_x"), "Source Position X", range, 0.0f, xPositionAttributes()));
        layout.add (makeWideOnlyFloatParameter (mask, pid ("source_pan_y"), "Source Position Y", range, 0.0f, y));
    }
} // namespace

void addPairFloatParameters (Layout& layout, const ActivePairMask* mask, int pair)
{
    // pairFloatIds' order sets these parameters' creation order and, in the value cache, which
    // PairFloat index each ID is read through.
    for (std::string_view id : pairFloatIds)
        addPairParameter (layout, mask, pair, id);
}

void addPairTimingParameters (Layout& layout, const ActivePairMask* mask, int pair)
{
    // predelay takes predelayRow's 0..500 range with skew 0.5; reverse is never host-automatable;
    // drive_mode defaults to index 0, "Tape".
    layout.add (makePairFloatParameter (mask, pair, pid (pairParameterId (pair, "predelay")),
                                        pairParameterName (pair, predelayRow.name), predelayRow.range(),
                                        predelayRow.defaultValue,
                                        juce::AudioParameterFloatAttributes().withLabel ("ms")));
    layout.add (makePairBoolParameter (mask, pair, pid (pairParameterId (pair, "reverse")),
                                       pairParameterName (pair, "Reverse"), false,
                                       juce::AudioParameterBoolAttributes().withAutomatable (false)));
    layout.add (makePairChoiceParameter (mask, pair, pid (pairParameterId (pair, "drive_mode")),
                                         pairParameterName (pair, "Drive Mode"), driveModeChoices, 0));
}

Layout createParameterLayout (const ActivePairMask* mask)
{
    Layout layout;
    // The last pair is added after the loops, so the order is globals, floats of pairs 1..lfe-1,
    // timing of pairs 0..lfe-1, then lfe's floats and timing; moving these calls reorders the
    // parameters.
    constexpr int lfe = numPairs - 1;

    addGlobalParameters (layout);

    // Starts at 1: pair 0 receives timing, switch and choice parameters here but no float copies.
    for (int pair = 1; pair < lfe; ++pair)
        addPairFloatParameters (layout, mask, pair);

    for (int pair = 0; pair < lfe; ++pair)
        addPairTimingParameters (layout, mask, pair);

    addPairFloatParameters (layout, mask, lfe);
    addPairTimingParameters (layout, mask, lfe);

    // Switches, then choices, cover every pair from 0 to lfe, each in its own pass.
    for (int pair = 0; pair < numPairs; ++pair)
        addPairSwitchParameters (layout, mask, pair);

    for (int pair = 0; pair < numPairs; ++pair)
        addPairChoiceParameters (layout, mask, pair);

    addPositionParameters (layout, mask);
    return layout;
}
} // namespace vellaris::params
