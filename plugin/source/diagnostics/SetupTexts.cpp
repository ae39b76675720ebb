#include "SetupTexts.h"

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
    rate.imbue (std::locale::classic());
    rate << sampleRate;

    return "prepared " + juce::String (rate.str()) + " Hz, block " + juce::String (blockSize)
         + ", in " + describeMainBus (processor, true) + ", out " + describeMainBus (processor, false)
         + ", latency " + juce::String (latencySamples) + " samples";
}
}
