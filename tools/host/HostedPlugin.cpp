#include "HostedPlugin.h"

#include <cmath>

namespace vellaris::host
{
LoadResult loadBundle (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        return { std::nullopt, "no such bundle: " + bundle.getFullPathName() };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return { std::nullopt, "no VST3 plug-in found in " + bundle.getFullPathName() };

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return { std::nullopt, "cannot create " + types[0]->name + ": " + error };

    return { HostedPlugin { *types[0], std::move (instance) }, {} };
}

namespace
{
    void printBuses (const juce::AudioProcessor& processor, bool isInput, std::ostream& out)
    {
        for (int i = 0; i < processor.getBusCount (isInput); ++i)
        {
            const auto* bus = processor.getBus (isInput, i);
            const auto layout = bus->getCurrentLayout();
            out << (isInput ? "input bus " : "output bus ") << i << ": " << bus->getName() << ", "
                << layout.getDescription() << " (" << layout.size() << " channels)"
                << (bus->isEnabled() ? "" : ", disabled") << "\n";
        }
    }
} // namespace

void printIdentity (HostedPlugin& plugin, double sampleRate, int blockSize, std::ostream& out)
{
    const auto& description = plugin.description;
    auto& instance = *plugin.instance;

    instance.prepareToPlay (sampleRate, blockSize);
    const int latency = instance.getLatencySamples();
    instance.releaseResources();

    out << "name: " << description.name << "\n"
        << "manufacturer: " << description.manufacturerName << "\n"
        << "version: " << description.version << "\n"
        << "category: " << description.category << "\n"
        << "format: " << description.pluginFormatName << "\n"
        << "parameters: " << instance.getParameters().size() << "\n"
        << "latency: " << latency << " samples\n";

    printBuses (instance, true, out);
    printBuses (instance, false, out);
}

bool checkProcessing (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, double seconds,
                      std::ostream& out)
{
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    juce::Random random { 0x5eed };

    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, blockSize);

    const auto totalSamples = static_cast<juce::int64> (seconds * sampleRate);
    juce::int64 nonFinite = 0;

    for (juce::int64 done = 0; done < totalSamples; done += blockSize)
    {
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        instance.processBlock (buffer, midi);
        midi.clear();

        for (int channel = 0; channel < instance.getTotalNumOutputChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                nonFinite += std::isfinite (buffer.getSample (channel, i)) ? 0 : 1;
    }

    instance.releaseResources();

    out << "processed: " << totalSamples << " samples in blocks of " << blockSize << " at " << sampleRate
        << " Hz, non-finite " << nonFinite << "\n";
    return nonFinite == 0;
}

bool checkStateRoundTrip (juce::AudioPluginInstance& instance, int parameterIndex, std::ostream& out)
{
    const auto& parameters = instance.getParameters();
    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
    {
        out << "state: no parameter " << parameterIndex << "\n";
        return false;
    }

    auto* parameter = parameters[parameterIndex];
    const float original = parameter->getValue();
    const float moved = original < 0.5f ? 1.0f : 0.0f;

    juce::MemoryBlock state;
    instance.getStateInformation (state);

    parameter->setValueNotifyingHost (moved);
    const float afterMove = parameter->getValue();

    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const float restored = parameter->getValue();

    out << "state: " << state.getSize() << " bytes; " << parameter->getName (64) << " " << original << " -> "
        << afterMove << " -> restored " << restored << "\n";

    if (std::abs (afterMove - original) < 1.0e-6f)
    {
        out << "state: the parameter did not move\n";
        return false;
    }
    return std::abs (restored - original) < 1.0e-6f;
}
} // namespace vellaris::host
