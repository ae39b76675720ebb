/*
 * Maps a speaker pair's EXPANSE setting to the decay in seconds the editor shows, and typed
 * seconds back to a setting. The pair's sound is read from parameters whose IDs share the expanse
 * ID's prefix, and it is fixed at construction, where the knee is worked out once. secondsOf
 * raises the type curve to the type's shortest decay at the dimension. settingFor inverts the
 * corrected curve over the setting grid, and below the knee it follows a power law that reaches
 * the shortest setting at 0.5 s.
 */
#include "ExpanseSeconds.h"

#include "dsp/core/DecayCalibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace vellaris::render
{
namespace
{
    namespace cal = twdsp::DecayCalibration;

    constexpr double shortest = cal::settingGrid.front();
    constexpr double longest = cal::settingGrid.back();
    // The knee's power law reaches the shortest setting at these seconds. A knee exists only when
    // 1.3 times the corrected decay at the shortest setting lies above this value.
    constexpr double kneeBottom = 0.5;
    constexpr double kneeFactor = 1.3;

    /** The editor never shows an algorithm type's decay below the shortest that type rings for,
        measured over the dimension; NUBRIA and Reverse have no such floor. The page keeps the
        same rows (webui/src/tables/expanse.js); its unit tests hold the two together. */
    struct ShortestDecays
    {
        twdsp::ReverbType type;
        std::array<double, 7> seconds;
    };

    constexpr std::array<double, 7> floorDimensions { 0.5, 1, 1.5, 2, 3, 4, 5 };
    constexpr ShortestDecays shortestDecays[] {
        { twdsp::ReverbType::hall, { 0.108, 0.108, 0.087, 0.11, 0.173, 0.186, 0.186 } },
        { twdsp::ReverbType::plate, { 0.141, 0.131, 0.126, 0.125, 0.128, 0.128, 0.127 } },
        { twdsp::ReverbType::chamber, { 0.097, 0.096, 0.111, 0.125, 0.156, 0.177, 0.177 } },
        { twdsp::ReverbType::spring, { 0.074, 0.073, 0.074, 0.08, 0.08, 0.07, 0.071 } },
        { twdsp::ReverbType::bloom, { 0.183, 0.183, 0.183, 0.183, 0.183, 0.183, 0.183 } },
    };

    // Interpolates linearly between the two floor columns around the dimension, which is clamped
    // to 0.5 to 5. For example, hall at 1.75 picks k = 2 (the 1.5 to 2 step) and f = 0.5, giving
    // 0.087 + 0.023 × 0.5 = 0.0985 s. A type without a row gets 0, which leaves secondsOf the
    // calibration's value.
    double shortestDecayOf (twdsp::ReverbType type, double dimension)
    {
        for (const auto& row : shortestDecays)
        {
            if (row.type != type)
                continue;

            const auto x = std::clamp (dimension, floorDimensions.front(), floorDimensions.back());
            size_t k = 0;
            while (k < floorDimensions.size() - 2 && x > floorDimensions[k + 1])
                ++k;
            const auto f = (x - floorDimensions[k]) / (floorDimensions[k + 1] - floorDimensions[k]);
            return row.seconds[k] + (row.seconds[k + 1] - row.seconds[k]) * f;
        }
        return 0.0;
    }

    juce::RangedAudioParameter& pairParameter (juce::AudioProcessor& processor, const juce::String& expanseId, const char* bareId)
    {
        // Swaps the trailing "expanse" for the bare ID, so "side_expanse" gives "side_dimension"
        // and "expanse" gives "dimension". A missing parameter throws.
        const auto id = expanseId.upToLastOccurrenceOf ("expanse", false, false) + bareId;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                return *ranged;
        throw std::logic_error ("no parameter " + id.toStdString());
    }

    constexpr const char* soundIds[] { "reverb_type", "dimension", "diffusion", "mod_depth" };
} // namespace

// knee is declared after sound, so kneeOf runs with sound already set.
ExpanseSeconds::ExpanseSeconds (const PairSound& soundIn)
    : sound (soundIn), knee (kneeOf())
{
}

ExpanseSeconds::PairSound ExpanseSeconds::pairSoundOf (juce::AudioProcessor& processor, const juce::String& expanseId)
{
    double values[std::size (soundIds)] {};
    for (size_t i = 0; i < std::size (soundIds); ++i)
    {
        const auto& parameter = pairParameter (processor, expanseId, soundIds[i]);
        values[i] = parameter.convertFrom0to1 (parameter.getValue());
    }
    // values follow the order of soundIds, and the type's value is rounded to the nearest index.
    return { twdsp::reverbTypeOfIndex ((int) std::lround (values[0])), values[1], values[2], values[3] };
}

juce::String ExpanseSeconds::pairSoundText (juce::AudioProcessor& processor, const juce::String& expanseId)
{
    juce::StringArray settings;
    for (const auto* bareId : soundIds)
    {
        const auto& parameter = pairParameter (processor, expanseId, bareId);
        auto value = parameter.getCurrentValueAsText();
        // A parameter without value strings shows its number to three places with trailing zeros
        // and the point cut, so 2.000 gives "2" and 0.250 gives "0.25".
        if (parameter.getAllValueStrings().isEmpty())
            value = juce::String (parameter.convertFrom0to1 (parameter.getValue()), 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        settings.add (parameter.getParameterID() + " " + value);
    }
    return settings.joinIntoString (", ");
}

double ExpanseSeconds::corrected (double setting) const
{
    return cal::correctedRt60 (setting, sound.dimension, sound.diffusion, sound.modDepth);
}

double ExpanseSeconds::secondsOf (double setting) const
{
    return std::max (shortestDecayOf (sound.type, sound.dimension),
                     cal::typeRt60 (sound.type, setting, sound.dimension, sound.diffusion, sound.modDepth));
}

double ExpanseSeconds::settingFor (double seconds) const
{
    if (knee && seconds < knee->seconds)
        return std::clamp (knee->setting * std::pow (std::max (0.001, seconds) / knee->seconds, 1.0 / knee->exponent), shortest, longest);
    return settingForCorrected (seconds);
}

// The editor's inverse walks the calibration's setting grid, interpolating each step as a power law.
double ExpanseSeconds::settingForCorrected (double seconds) const
{
    double e0 = shortest;
    double s0 = corrected (e0);
    if (seconds <= s0)
        return shortest;

    for (size_t i = 1; i < cal::settingGrid.size(); ++i)
    {
        const double e1 = cal::settingGrid[i];
        const double s1 = corrected (e1);
        // s0 keeps the largest decay so far, so flat or falling steps are passed over, and the
        // 1.000001 margin keeps log(s1/s0) from being zero. For example, e0 = 1, e1 = 2, s0 = 1,
        // s1 = 4 and 2 s give 1 × 2^(log 2 / log 4) = 1.414.
        if (seconds <= s1 && s1 > s0 * 1.000001)
            return std::clamp (e0 * std::pow (e1 / e0, std::log (seconds / s0) / std::log (s1 / s0)), shortest, longest);
        e0 = e1;
        s0 = std::max (s0, s1);
    }
    return longest;
}

std::optional<ExpanseSeconds::Knee> ExpanseSeconds::kneeOf() const
{
    if (! cal::hasCurve (sound.type))
        return std::nullopt;

    const double seconds = kneeFactor * corrected (shortest);
    // The test is written as a negation so a NaN decay also gives no knee.
    if (! (seconds > kneeBottom))
        return std::nullopt;

    const double setting = settingForCorrected (seconds);
    // A knee setting at the shortest setting would make the exponent's denominator log 1 = 0.
    if (setting <= shortest)
        return std::nullopt;

    return Knee { seconds, setting, std::log (seconds / kneeBottom) / std::log (setting / shortest) };
}
} // namespace vellaris::render
