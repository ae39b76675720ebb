#include "ParameterUnits.h"

#include "ExpanseSeconds.h"
#include "RenderOptions.h"

#include "common/ParameterIds.h"

#include <cmath>

namespace vellaris::render
{
namespace
{
    double same (double x) { return x; }
    double hundredth (double n) { return n / 100.0; }
    double hundred (double v) { return v * 100.0; }

    // MIX's percentage follows the square root of the mix. A percent halfway between two of the
    // mix's steps (5 % is 0.0025) goes to the upper one, which shows as typed.
    double mixOfPercent (double n) { return std::pow (n / 100.0, 2.0) * (1.0 + 1.0e-6); }
    double percentOfMix (double v) { return 100.0 * std::sqrt (std::max (0.0, v)); }

    // DIMENSION: 100 % at a size of 2, 500 % at 5. Above 100 % its steps of 0.01 lie 1 1/3 %
    // apart; a whole percent takes the step the editor shows as that percent.
    double percentOfDimension (double v) { return v <= 2.0 ? 50.0 * v : 100.0 + (v - 2.0) * 400.0 / 3.0; }
    double shownPercentOfDimension (double v) { return v <= 2.0 ? std::round (50.0 * v) : std::floor (100.0 + (v - 2.0) * 400.0 / 3.0 + 0.01); }
    double dimensionOfPercent (double n)
    {
        constexpr double step = 0.01;
        const double exact = n <= 100.0 ? n / 50.0 : 2.0 + (n - 100.0) * 3.0 / 400.0;
        const double below = std::round (std::floor (exact / step + 1.0e-9) * step * 100.0) / 100.0;
        const double above = std::round ((below + step) * 100.0) / 100.0;
        for (const auto candidate : { below, above })
            if (shownPercentOfDimension (candidate) == n)
                return candidate;
        return exact - below < above - exact ? below : above;
    }

    // NUBRIA starts at 0.01 and shows 0 % below 0.0105; a typed 1 % is 0.011, so that it shows 1 %.
    double nubriaOfPercent (double n)
    {
        const auto v = n / 100.0;
        return v > 0.005 && v < 0.0105 ? 0.011 : v;
    }
    double percentOfNubria (double v) { return v < 0.0105 ? 0.0 : 100.0 * v; }

    // NUBRIA MOD: 100 % at 4, following the square root.
    double wowModOfPercent (double n) { return 4.0 * std::pow (n / 100.0, 2.0); }
    double percentOfWowMod (double v) { return 100.0 * std::sqrt (std::max (0.0, v) / 4.0); }

    // The NUBRIA wow turns at 2.5 Hz for each unit of its rate.
    double wowRateOfHertz (double n) { return n / 2.5; }
    double hertzOfWowRate (double v) { return 2.5 * v; }

    // Input and output levels: 66 v - 60 dB, so 0.909 is unity and 72/66 is +12 dB. The editor
    // sets them by the relay's linear normalised value.
    double levelNormalisedOfDecibels (double n) { return std::clamp ((n + 60.0) / 66.0 / (72.0 / 66.0), 0.0, 1.0); }
    double decibelsOfLevel (double v) { return 66.0 * v - 60.0; }

    // The ducker lowers the reverb by up to 36 dB.
    double duckingOfDecibels (double n) { return n / 36.0; }
    double decibelsOfDucking (double v) { return 36.0 * v; }

    struct Row
    {
        const char* id;
        const char* symbol;
        double (*valueOf) (double);
        double (*numberOf) (double);
        bool setsNormalised = false;
    };

    constexpr Row rows[] {
        { "mix", "%", mixOfPercent, percentOfMix },
        { "dimension", "%", dimensionOfPercent, percentOfDimension },
        { "timbre", "%", hundredth, hundred },
        { "ascend", "%", hundredth, hundred },
        { "descend", "%", hundredth, hundred },
        { "drive", "%", hundredth, hundred },
        { "nubria", "%", nubriaOfPercent, percentOfNubria },
        { "shimmer", "%", hundredth, hundred },
        { "input_gain", "dB", levelNormalisedOfDecibels, decibelsOfLevel, true },
        { "output_gain", "dB", levelNormalisedOfDecibels, decibelsOfLevel, true },
        { "mod_depth", "%", hundredth, hundred },
        { "mod_rate", "Hz", same, same },
        { "diffusion", "%", hundredth, hundred },
        { "damping", "%", hundredth, hundred },
        { "hpf_freq", "Hz", same, same },
        { "lpf_freq", "Hz", same, same },
        { "early_mod", "%", hundredth, hundred },
        { "ducking_amount", "dB", duckingOfDecibels, decibelsOfDucking },
        { "tilt_eq", "dB", same, same },
        { "hiss", "%", hundredth, hundred },
        { "saturation", "%", hundredth, hundred },
        { "gate", "dB", same, same },
        { "wow_rate", "Hz", wowRateOfHertz, hertzOfWowRate },
        { "wow_rnd", "%", wowModOfPercent, percentOfWowMod },
        { "derez", "%", hundredth, hundred },
        { "predelay", "ms", same, same },
        { "drive_freq", "Hz", same, same },
    };

    juce::String bareIdOf (const juce::String& id)
    {
        for (int pair = 1; pair < params::numPairs; ++pair)
            if (const auto prefix = juce::String (params::pairWords[(size_t) pair]) + "_"; id.startsWith (prefix))
                return id.substring (prefix.length());
        return id;
    }

    DisplayUnit expanseSecondsOf (juce::AudioProcessor& processor, const juce::String& id)
    {
        const ExpanseSeconds seconds (ExpanseSeconds::pairSoundOf (processor, id));
        DisplayUnit unit;
        unit.symbol = "s";
        unit.valueOf = [seconds] (double n) { return seconds.settingFor (n); };
        unit.numberOf = [seconds] (double v) { return seconds.secondsOf (v); };
        // Below 10 s the editor shows tenths of a second.
        unit.shownPrecision = 0.05;
        unit.conditions = "at " + ExpanseSeconds::pairSoundText (processor, id);
        return unit;
    }

    /** The spellings a unit is typed in, each with the factor its number carries. */
    std::vector<std::pair<juce::String, double>> spellingsOf (const DisplayUnit& unit)
    {
        if (unit.symbol == "Hz")
            return { { "kHz", 1000.0 }, { "Hz", 1.0 } };
        if (unit.symbol == "s")
            return { { "sec", 1.0 }, { "s", 1.0 } };
        return { { unit.symbol, 1.0 } };
    }
} // namespace

std::pair<double, double> DisplayUnit::rangeOf (const juce::NormalisableRange<float>& range) const
{
    const auto a = numberOf (range.start), b = numberOf (range.end);
    return { std::min (a, b), std::max (a, b) };
}

bool DisplayUnit::holds (const juce::NormalisableRange<float>& range, double number) const
{
    const auto [lowest, highest] = rangeOf (range);
    // The ends as the parameter's single-precision values give them (0.1 is 0.100000001).
    const auto slack = std::max (shownPrecision, 1.0e-6 * (highest - lowest));
    // A range above zero has no room for zero: no reverb decays in 0 s.
    return number >= lowest - slack && number <= highest + slack && (lowest <= 0.0 || number > 0.0);
}

double DisplayUnit::editorValueOf (const juce::NormalisableRange<float>& range, double number) const
{
    const double start = range.start, end = range.end, skew = range.skew, interval = range.interval;

    // The page's slider state: a real value clamped and normalised with the range's skew.
    const double read = valueOf (number);
    const double linear = (std::clamp (read, start, end) - start) / (end - start);
    const double normalised = setsNormalised ? read : skew != 1.0 ? std::pow (linear, skew) : linear;

    // JUCE's page script: back to a real value, snapped to the range's steps.

    const double scaled = std::pow (std::clamp (normalised, 0.0, 1.0), 1.0 / skew) * (end - start) + start;
    if (interval <= 0.0)
        return scaled;
    return std::clamp (start + interval * std::floor ((scaled - start) / interval + 0.5), start, end);
}

std::optional<DisplayUnit> displayUnitOf (juce::AudioProcessor& processor, const juce::String& parameterId)
{
    const auto bare = bareIdOf (parameterId);
    if (bare == "expanse")
        return expanseSecondsOf (processor, parameterId);

    for (const auto& row : rows)
        if (bare == row.id)
        {
            DisplayUnit unit;
            unit.symbol = row.symbol;
            unit.valueOf = row.valueOf;
            unit.numberOf = row.numberOf;
            unit.ownScale = row.valueOf == same;
            unit.setsNormalised = row.setsNormalised;
            return unit;
        }
    return std::nullopt;
}

std::optional<double> numberWithUnit (const DisplayUnit& unit, const juce::String& text)
{
    const auto trimmed = text.trim();
    for (const auto& [spelling, factor] : spellingsOf (unit))
        if (trimmed.endsWithIgnoreCase (spelling))
            if (const auto number = parseNumber (trimmed.dropLastCharacters (spelling.length())))
                return *number * factor;
    return std::nullopt;
}
} // namespace vellaris::render
