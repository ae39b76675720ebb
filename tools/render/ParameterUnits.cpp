#include "ParameterUnits.h"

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

    // MIX's percentage follows the square root of the mix.
    double mixOfPercent (double n) { return (n / 100.0) * (n / 100.0); }
    double percentOfMix (double v) { return 100.0 * std::sqrt (std::max (0.0, v)); }

    // DIMENSION: 100 % at a size of 2, 500 % at 5.
    double dimensionOfPercent (double n) { return n <= 100.0 ? n / 50.0 : 2.0 + (n - 100.0) * 3.0 / 400.0; }
    double percentOfDimension (double v) { return v <= 2.0 ? 50.0 * v : 100.0 + (v - 2.0) * 400.0 / 3.0; }

    // NUBRIA starts at 0.01 and shows 0 % below 0.0105; a typed 1 % is 0.011, so that it shows 1 %.
    double nubriaOfPercent (double n)
    {
        const auto v = n / 100.0;
        return v >= 0.0 && v <= 0.005 ? 0.01 : v > 0.005 && v < 0.0105 ? 0.011 : v;
    }
    double percentOfNubria (double v) { return v < 0.0105 ? 0.0 : 100.0 * v; }

    // NUBRIA MOD: 100 % at 4, following the square root.
    double wowModOfPercent (double n) { return 4.0 * (n / 100.0) * (n / 100.0); }
    double percentOfWowMod (double v) { return 100.0 * std::sqrt (std::max (0.0, v) / 4.0); }

    // The NUBRIA wow turns at 2.5 Hz for each unit of its rate.
    double wowRateOfHertz (double n) { return n / 2.5; }
    double hertzOfWowRate (double v) { return 2.5 * v; }

    // Input and output levels: 66 v - 60 dB, so 0.909 is unity and 72/66 is +12 dB.
    double gainOfDecibels (double n) { return (n + 60.0) / 66.0; }
    double decibelsOfGain (double v) { return 66.0 * v - 60.0; }

    // The ducker lowers the reverb by up to 36 dB.
    double duckingOfDecibels (double n) { return n / 36.0; }
    double decibelsOfDucking (double v) { return 36.0 * v; }

    constexpr DisplayUnit percent { "%", hundredth, hundred };
    constexpr DisplayUnit hertz { "Hz", same, same };
    constexpr DisplayUnit decibels { "dB", same, same };
    constexpr DisplayUnit milliseconds { "ms", same, same };
    constexpr DisplayUnit seconds { "s", same, same };

    struct Row
    {
        const char* id;
        DisplayUnit unit;
    };

    constexpr Row rows[] {
        { "mix", { "%", mixOfPercent, percentOfMix } },
        { "dimension", { "%", dimensionOfPercent, percentOfDimension } },
        { "expanse", seconds },
        { "timbre", percent },
        { "ascend", percent },
        { "descend", percent },
        { "drive", percent },
        { "nubria", { "%", nubriaOfPercent, percentOfNubria } },
        { "shimmer", percent },
        { "input_gain", { "dB", gainOfDecibels, decibelsOfGain } },
        { "output_gain", { "dB", gainOfDecibels, decibelsOfGain } },
        { "mod_depth", percent },
        { "mod_rate", hertz },
        { "diffusion", percent },
        { "damping", percent },
        { "hpf_freq", hertz },
        { "lpf_freq", hertz },
        { "early_mod", percent },
        { "ducking_amount", { "dB", duckingOfDecibels, decibelsOfDucking } },
        { "tilt_eq", decibels },
        { "hiss", percent },
        { "saturation", percent },
        { "gate", decibels },
        { "wow_rate", { "Hz", wowRateOfHertz, hertzOfWowRate } },
        { "wow_rnd", { "%", wowModOfPercent, percentOfWowMod } },
        { "derez", percent },
        { "predelay", milliseconds },
        { "drive_freq", hertz },
    };

    juce::String bareIdOf (const juce::String& id)
    {
        for (int pair = 1; pair < params::numPairs; ++pair)
            if (const auto prefix = juce::String (params::pairWords[(size_t) pair]) + "_"; id.startsWith (prefix))
                return id.substring (prefix.length());
        return id;
    }

    /** The spellings a unit is typed in, each with the factor its number carries. */
    std::vector<std::pair<juce::String, double>> spellingsOf (const DisplayUnit& unit)
    {
        const juce::String symbol (unit.symbol);
        if (symbol == "Hz")
            return { { "kHz", 1000.0 }, { "Hz", 1.0 } };
        if (symbol == "s")
            return { { "sec", 1.0 }, { "s", 1.0 } };
        return { { symbol, 1.0 } };
    }
} // namespace

bool DisplayUnit::isOwnScale() const noexcept
{
    return valueOf == same;
}

const DisplayUnit* displayUnitOf (const juce::String& parameterId)
{
    const auto bare = bareIdOf (parameterId);
    for (const auto& row : rows)
        if (bare == row.id)
            return &row.unit;
    return nullptr;
}

std::optional<double> parseWithUnit (const DisplayUnit& unit, const juce::String& text)
{
    const auto trimmed = text.trim();
    for (const auto& [spelling, factor] : spellingsOf (unit))
        if (trimmed.endsWithIgnoreCase (spelling))
            if (const auto number = parseNumber (trimmed.dropLastCharacters (spelling.length())))
                return unit.valueOf (*number * factor);
    return std::nullopt;
}
} // namespace vellaris::render
