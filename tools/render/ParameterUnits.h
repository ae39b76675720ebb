#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vellaris::render
{
/** The unit the plug-in's editor shows a parameter in, and how a number in that unit stands for
    the parameter's own value: `mix=42%` is what the MIX knob shows as 42 %, `input_gain=-6 dB` a
    level of -6 dB, `wow_rate=0.25 Hz` a wow of a quarter of a hertz. */
struct DisplayUnit
{
    const char* symbol;                  ///< "%", "Hz", "dB", "ms" or "s"
    double (*valueOf) (double number);   ///< a number in the unit as the parameter's own value
    double (*numberOf) (double value);   ///< the parameter's own value as a number in the unit

    /** Whether the parameter's own value is already in the unit (hpf_freq in Hz, gate in dB). */
    bool isOwnScale() const noexcept;
};

/** The unit of a parameter by its ID (a speaker pair's copy by its bare ID's), or null for the
    parameters shown without one (switches, choices, positions). */
const DisplayUnit* displayUnitOf (const juce::String& parameterId);

/** The parameter's own value that `text` gives as a number followed by the unit ("42%", "42 %",
    "100 Hz", "1.2 kHz", "-6 dB", "2.5 s", "2.5 sec", "25 ms"; any case), or nothing. */
std::optional<double> parseWithUnit (const DisplayUnit& unit, const juce::String& text);
} // namespace vellaris::render
