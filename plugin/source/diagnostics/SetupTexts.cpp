/*
 * Formats the one-line texts of the diagnostic log: plugin version and wrapper, host, main bus
 * layouts, and the outcome of a prepare call. Sample rates are written through std::ostringstream
 * in the classic locale, so the decimal separator is always a point.
 */
#include "SetupTexts.h"

#include "dsp/common/PlayableSampleRates.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace tw
{
juce::String versionText()
{
    return juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString + " "
         + juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs());
}

juce::String hostDescription()
{
    return juce::PluginHostType().getHostDescription();
}

// Only bus 0 of each direction is described.
juce::String describeMainBus (const juce::AudioProcessor& processor, bool isInput)
{
    const auto* bus = processor.getBus (isInput, 0);

    if (bus == nullptr)
        return "none";

    const auto layout = bus->getCurrentLayout();
    return layout.getDescription() + " (" + juce::String (layout.size()) + " ch)";
}

juce::String describePrepare (const juce::AudioProcessor& processor, double sampleRate, int blockSize,
                              int latencySamples)
{
    std::ostringstream rate; // six significant digits, as a stream writes a double by default
    // The classic locale keeps "48000.5" from being written with a comma in locales that use one.
    rate.imbue (std::locale::classic());
    rate << sampleRate;

    return "prepared " + juce::String (rate.str()) + " Hz, block " + juce::String (blockSize)
         + ", in " + describeMainBus (processor, true) + ", out " + describeMainBus (processor, false)
         + ", latency " + juce::String (latencySamples) + " samples";
}

juce::String describePrepareRefusal (double sampleRate)
{
    // Whole numbers in full, as a host sent them ("4000000000", not "4e+09"); others as they are.
    std::ostringstream rate;
    rate.imbue (std::locale::classic());
    // The magnitude bound keeps the cast within long long. Fractional or non-finite rates take the
    // other branch with 10 significant digits, so 44100.5 prints as "44100.5".
    if (std::isfinite (sampleRate) && sampleRate == std::floor (sampleRate) && std::abs (sampleRate) < 1.0e15)
        rate << static_cast<long long> (sampleRate);
    else
        rate << std::setprecision (10) << sampleRate;

    using Rates = twdsp::PlayableSampleRates;
    // Both limits are cast to whole numbers so they print without a fraction.
    return "prepare refused: sample rate " + juce::String (rate.str()) + " Hz is outside "
         + juce::String (static_cast<long long> (Rates::lowest)) + "-"
         + juce::String (static_cast<long long> (Rates::highest)) + " Hz";
}
}
