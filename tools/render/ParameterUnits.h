#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace vellaris::render
{
/** The unit the plug-in's editor shows a parameter in, and how the editor reads a number typed in
    that unit: `mix=42%` is what the MIX knob shows as 42 %, `input_gain=-6 dB` a level of -6 dB,
    `expanse=2.5 s` the setting whose decay the EXPANSE knob shows as 2.5 sec. */
struct DisplayUnit
{
    juce::String symbol;                     ///< "%", "Hz", "dB", "ms" or "s"
    std::function<double (double)> valueOf;  ///< a number in the unit as the value the editor sets
    std::function<double (double)> numberOf; ///< the parameter's own value as a number in the unit
    bool ownScale = false;                   ///< the parameter's own value is in the unit (hpf_freq in Hz)
    bool setsNormalised = false;             ///< valueOf gives the relay's normalised value (the levels)
    double shownPrecision = 0.0;             ///< how far the editor's text of a range end may lie beyond it

    /** For a unit whose numbers depend on other parameters (expanse's seconds on its speaker
        pair's reverb type, dimension, diffusion and modulation depth), those parameters as they
        stand ("at reverb_type NUBRIA, dimension 2, diffusion 1, mod_depth 0.5"); empty otherwise. */
    juce::String conditions;

    /** The parameter's range as numbers in the unit, lowest first. */
    std::pair<double, double> rangeOf (const juce::NormalisableRange<float>& range) const;

    /** Whether a number in the unit lies in the range, up to what the editor shows of its ends. */
    bool holds (const juce::NormalisableRange<float>& range, double number) const;

    /** The real value the editor hands the parameter for a number typed in the unit: the page's
        reading, clamped into the range, then through the page's slider state and JUCE's page
        script, which snaps it to the range's steps in double precision. */
    double editorValueOf (const juce::NormalisableRange<float>& range, double number) const;
};

/** The unit of a parameter by its ID (a speaker pair's copy by its bare ID's), with the
    processor's current values where it depends on them, or nothing for the parameters shown
    without one (switches, choices, positions). */
std::optional<DisplayUnit> displayUnitOf (juce::AudioProcessor& processor, const juce::String& parameterId);

/** The number in a text written as a number followed by the unit ("42%", "42 %", "100 Hz",
    "1.2 kHz", "-6 dB", "2.5 s", "2.5 sec", "25 ms"; any case), on the unit's own scale (1.2 kHz
    gives 1200), or nothing. */
std::optional<double> numberWithUnit (const DisplayUnit& unit, const juce::String& text);
} // namespace vellaris::render
