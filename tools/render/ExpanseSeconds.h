#pragma once

#include "dsp/common/ReverbType.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vellaris::render
{
/** EXPANSE as the plug-in's editor shows and reads it: the decay (RT60, in seconds) that a speaker
    pair's reverb has at an expanse setting, through the plug-in's decay calibration at the pair's
    reverb type, dimension, diffusion and modulation depth; and the setting the editor sets for a
    typed number of seconds. */
class ExpanseSeconds
{
public:
    /** What the decay depends on besides the setting. */
    struct PairSound
    {
        twdsp::ReverbType type;
        double dimension, diffusion, modDepth;
    };

    explicit ExpanseSeconds (const PairSound& sound);

    /** The pair's current sound, for an expanse ID ("expanse", "side_expanse"), read from the
        processor's parameters. */
    static PairSound pairSoundOf (juce::AudioProcessor& processor, const juce::String& expanseId);

    /** The pair's sound in the parameters' own words ("reverb_type NUBRIA, dimension 2.00, ..."). */
    static juce::String pairSoundText (juce::AudioProcessor& processor, const juce::String& expanseId);

    /** The seconds the editor shows for a setting. */
    double secondsOf (double setting) const;

    /** The setting the editor sets for `seconds` typed into EXPANSE, 0.1 to 40. */
    double settingFor (double seconds) const;

private:
    /** The short settings of an algorithm type, mapped onto 0.5 s up to the knee by a power law. */
    struct Knee
    {
        double seconds, setting, exponent;
    };

    double corrected (double setting) const;
    double settingForCorrected (double seconds) const;
    std::optional<Knee> kneeOf() const;

    PairSound sound;
    std::optional<Knee> knee;
};
} // namespace vellaris::render
