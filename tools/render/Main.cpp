// vellaris-render: runs audio through the plug-in's processor offline and writes a WAV file.
#include "LayoutChoice.h"
#include "OutputFile.h"
#include "ParameterSettings.h"
#include "PresetAndState.h"
#include "Renderer.h"

#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
enum ExitCode
{
    done = 0,
    fileError = 1,
    usageError = 2,
    nonFiniteOutput = 3
};

int fail (ExitCode code, const juce::String& message)
{
    std::cerr << "vellaris-render: " << message << std::endl;
    return code;
}

int run (const juce::StringArray& arguments)
{
    using namespace vellaris::render;

    const auto parsed = parseRenderOptions (arguments);
    if (! parsed.options)
        return fail (usageError, parsed.error);

    const auto& options = *parsed.options;
    if (options.showHelp)
    {
        std::cout << renderUsageText();
        return done;
    }

    for (const auto& [file, flag] : { std::pair { options.output, "--output" }, std::pair { options.stateToSave, "--save-state" } })
        if (file != juce::File())
            if (const auto problem = checkOutputPath (file, flag); problem.isNotEmpty())
                return fail (usageError, problem);

    std::unique_ptr<SignalSource> source;
    double sampleRate = options.sampleRate.value_or (defaultSampleRate);

    if (options.signal != TestSignal::none)
    {
        source = makeTestSignal (options.signal, options.signalSeconds, options.signalFrequency, options.signalLevelDb, sampleRate);
    }
    else
    {
        auto input = openInputFile (options.input, options.inputLayout.size());
        if (input.source == nullptr)
            return fail (input.isUsageError ? usageError : fileError, input.error);

        if (options.sampleRate && *options.sampleRate != input.sampleRate)
            return fail (usageError, "the input runs at " + juce::String (input.sampleRate) + " Hz, not --rate "
                                         + juce::String (*options.sampleRate) + "; this tool does not resample (leave out --rate "
                                         "to render at the file's rate)");

        sampleRate = input.sampleRate;
        source = std::move (input.source);
    }

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (options.inputLayout);
    buses.outputBuses.add (options.outputLayout);
    if (! processor->setBusesLayout (buses))
        return fail (usageError, "the plug-in does not take " + describeLayout (options.inputLayout) + " into "
                                     + describeLayout (options.outputLayout));

    if (options.stateToRestore != juce::File())
        if (const auto error = restoreStateFile (*processor, options.stateToRestore); error.isNotEmpty())
            return fail (fileError, error);

    if (options.preset.isNotEmpty())
        if (const auto error = applyFactoryPreset (*processor, options.preset); error.isNotEmpty())
            return fail (usageError, error);

    if (const auto error = applyParameterSettings (*processor, options.settings); error.isNotEmpty())
        return fail (usageError, error);

    if (options.stateToSave != juce::File())
        if (const auto error = saveStateFile (*processor, options.stateToSave); error.isNotEmpty())
            return fail (fileError, error);

    const double tailSeconds = options.tailSeconds.value_or (
        juce::jlimit (0.0, maximumDefaultTailSeconds, processor->getTailLengthSeconds()));

    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.tailSamples = static_cast<juce::int64> (std::llround (tailSeconds * sampleRate));

    // Written next to the target and moved over it only when complete.
    PartialOutput partial (options.output);
    if (const auto error = partial.claim(); error.isNotEmpty())
        return fail (fileError, error);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = partial.createStream();
        if (stream != nullptr)
        {
            // Beyond stereo a WAV speaker mask would name other channels than JUCE's order holds.
            const auto fileLayout = options.outputLayout == juce::AudioChannelSet::stereo()
                                      ? options.outputLayout
                                      : juce::AudioChannelSet::discreteChannels (options.outputLayout.size());
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, fileLayout, 32, {}, 0));
        }
        if (writer != nullptr)
            stream.release();
    }

    if (writer == nullptr)
        return fail (fileError, "cannot write \"" + options.output.getFullPathName() + "\"");

    const auto summary = render (*processor, *source, settings, *writer);
    writer.reset();

    if (summary.writeFailed || ! partial.replaceOutput())
        return fail (fileError, "cannot write \"" + options.output.getFullPathName() + "\"");

    std::cout << "layout: " << describeLayout (options.outputLayout) << " from "
              << describeLayout (options.inputLayout) << "\n"
              << formatSummary (summary) << std::endl;
    return summary.levels.nonFiniteSamples > 0 ? nonFiniteOutput : done;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return run (arguments);
}
