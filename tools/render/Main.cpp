// vellaris-render: runs audio through the plug-in's processor offline and writes a WAV file.
#include "LayoutChoice.h"
#include "OutputFile.h"
#include "ParameterList.h"
#include "ParameterSettings.h"
#include "PresetAndState.h"
#include "Progress.h"
#include "Renderer.h"
#include "StandardStreams.h"
#include "WavWriter.h"

#include "common/OptionReader.h"
#include "diagnostics/Diagnostics.h"

#include <iostream>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr const char* program = "vellaris-render";

enum ExitCode
{
    done = vellaris::tools::exitDone,
    fileError = vellaris::tools::exitFileError,
    usageError = vellaris::tools::exitUsageError,
    nonFiniteOutput = 3
};

int fail (ExitCode code, const juce::String& message)
{
    return vellaris::tools::reportFailure (program, message, code);
}

int run (const juce::StringArray& arguments)
{
    using namespace vellaris::render;
    using Request = RenderOptions::Request;

    const auto parsed = parseRenderOptions (arguments);
    if (! parsed.options)
        return fail (usageError, parsed.error);

    const auto& options = *parsed.options;
    if (options.request == Request::help)
    {
        std::cout << renderUsageText();
        return done;
    }

    if (options.request == Request::version)
    {
        std::cout << vellaris::tools::versionLine (program) << std::endl;
        return done;
    }

    // A render is no session of the user's: the processor's log stays in memory unless asked for.
    tw::Diagnostics::setLogFileEnabled (options.writesLog);

    if (options.request == Request::listParameters)
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        std::cout << listParameters (*processor);
        return done;
    }

    for (const auto& [file, flag] : { std::pair { options.output, "--output" }, std::pair { options.stateToSave, "--save-state" } })
        if (file != juce::File())
            if (const auto problem = checkOutputPath (file, flag); problem.isNotEmpty())
                return fail (usageError, problem);

    // The summary goes where the audio does not.
    auto& report = options.writesStandardOutput ? std::cerr : std::cout;

    std::unique_ptr<SignalSource> source;
    double sampleRate = options.sampleRate.value_or (defaultSampleRate);
    std::unique_ptr<juce::TemporaryFile> standardInput;

    if (options.signal != TestSignal::none)
    {
        source = makeTestSignal (options.signal, options.signalSeconds, options.signalFrequency, options.signalLevelDb, sampleRate);
    }
    else
    {
        auto inputFile = options.input;
        if (options.readsStandardInput)
        {
            standardInput = std::make_unique<juce::TemporaryFile> ("vellaris-render-input");
            inputFile = standardInput->getFile();
            if (const auto error = copyStandardInputTo (inputFile); error.isNotEmpty())
                return fail (fileError, error);
        }

        auto input = openInputFile (inputFile, options.inputLayout.size(), options.readsStandardInput ? "standard input" : "");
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
        if (const auto error = applyPreset (*processor, options.preset); error.isNotEmpty())
            return fail (usageError, error);

    if (const auto error = applyParameterSettings (*processor, options.settings); error.isNotEmpty())
        return fail (usageError, error);

    if (options.stateToSave != juce::File())
        if (const auto error = saveStateFile (*processor, options.stateToSave); error.isNotEmpty())
            return fail (fileError, error);

    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.compensateLatency = options.compensateLatency;
    settings.tailCapSamples = std::llround (options.tailCapSeconds * sampleRate);
    if (options.tailSeconds)
        settings.tailSamples = std::llround (*options.tailSeconds * sampleRate);

    // A file is written next to the target and moved over it only when complete.
    std::unique_ptr<PartialOutput> partial;
    std::unique_ptr<juce::OutputStream> stream;

    if (options.writesStandardOutput)
    {
        stream = std::make_unique<StandardOutputStream>();
    }
    else
    {
        partial = std::make_unique<PartialOutput> (options.output);
        if (const auto error = partial->claim(); error.isNotEmpty())
            return fail (fileError, error);
        stream = partial->createStream();
    }

    const auto outputName = options.writesStandardOutput ? juce::String ("standard output")
                                                         : "\"" + options.output.getFullPathName() + "\"";
    if (stream == nullptr)
        return fail (fileError, "cannot write " + outputName);

    WavWriter writer (std::move (stream), ! options.writesStandardOutput, options.outputLayout, sampleRate, options.outputBits);
    ProgressLine progress (options.quiet ? nullptr : ProgressLine::terminalOrNothing(), sampleRate);

    const auto summary = render (*processor, *source, settings, writer,
                                 [&progress] (const RenderProgress& now) { progress.update (now); });
    progress.finish();

    if (! writer.finish() || summary.writeFailed || (partial != nullptr && ! partial->replaceOutput()))
        return fail (fileError, "cannot write " + outputName);

    if (summary.tailCapped)
        std::cerr << program << ": the tail stopped at its cap of " << juce::String (options.tailCapSeconds) << " s at "
                  << juce::String (juce::Decibels::gainToDecibels (summary.levelAtEnd), 1) << " dBFS, above "
                  << juce::String (tailEndDb) << " dBFS (raise it with --max-tail)" << std::endl;

    if (! options.quiet)
        report << "layout: " << describeLayout (options.outputLayout) << " from "
               << describeLayout (options.inputLayout) << "\n"
               << "tail: " << juce::String ((double) summary.tailSamples / sampleRate, 2) << " s\n"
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
