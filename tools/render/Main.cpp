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
#include "common/StandardDescriptors.h"
#include "diagnostics/Diagnostics.h"

#include <cmath>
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

/** dBFS with its sign, as sox prints a peak: "+2.92". */
juce::String signedDecibels (double gain)
{
    const auto db = 20.0 * std::log10 (std::max (gain, 1.0e-10));
    return (db >= 0.0 ? "+" : "") + juce::String (db, 2);
}

/** Why the render's outputs would overwrite its input or each other, or empty. */
juce::String checkOutputsAgainstInput (const vellaris::render::RenderOptions& options, const juce::File& output,
                                       const juce::File& stateToSave)
{
    using namespace vellaris::render;

    const auto input = options.readsStandardInput     ? identityOfDescriptor (0)
                     : options.input != juce::File() ? identityOf (options.input)
                                                      : std::nullopt;
    const auto written = options.writesStandardOutput ? identityOfDescriptor (1) : identityOf (output);
    const auto state = stateToSave != juce::File() ? identityOf (stateToSave) : std::nullopt;
    const auto inputName = options.readsStandardInput ? juce::String ("the file standard input reads") : juce::String ("the input file");

    if (input && input == written)
        return (options.writesStandardOutput ? juce::String ("standard output") : "--output \"" + options.output.getFullPathName() + "\"")
             + " is " + inputName + "; the render would replace it";

    if (input && input == state)
        return "--save-state \"" + options.stateToSave.getFullPathName() + "\" is " + inputName + "; the render would replace it";

    if (stateToSave != juce::File() && (stateToSave == output || (state && state == written)))
        return "--output and --save-state name the same file";

    return {};
}

int run (const juce::StringArray& arguments, const vellaris::tools::StandardStreamsAtStart& streams)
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

    if (options.readsStandardInput && streams.inputClosed)
        return fail (usageError, "--input - reads standard input, which is closed");

    if (options.writesStandardOutput && streams.outputClosed)
        return fail (usageError, "--output - writes standard output, which is closed");

    // Written through symbolic links, into the files they name.
    const auto output = options.writesStandardOutput ? juce::File() : followLinks (options.output);
    const auto stateToSave = options.stateToSave != juce::File() ? followLinks (options.stateToSave) : juce::File();

    for (const auto& [file, flag] : { std::pair { output, "--output" }, std::pair { stateToSave, "--save-state" } })
        if (file != juce::File())
            if (const auto problem = checkOutputPath (file, flag); problem.isNotEmpty())
                return fail (usageError, problem);

    if (const auto problem = checkOutputsAgainstInput (options, output, stateToSave); problem.isNotEmpty())
        return fail (usageError, problem);

    // The summary goes where the audio does not.
    auto& report = options.writesStandardOutput ? std::cerr : std::cout;

    // Outlives the source that reads it.
    StandardInputFile standardInput;
    std::unique_ptr<SignalSource> source;
    double sampleRate = options.sampleRate.value_or (defaultSampleRate);

    if (options.signal != TestSignal::none)
    {
        source = makeTestSignal (options.signal, options.signalSeconds, options.signalFrequency, options.signalLevelDb, sampleRate);
    }
    else
    {
        OpenedInput input;
        if (options.readsStandardInput)
        {
            if (const auto error = standardInput.open(); error.isNotEmpty())
                return fail (fileError, error);
            input = openInputFile (standardInput.opener(), options.inputLayout, "standard input");
        }
        else
        {
            input = openInputFile (options.input, options.inputLayout);
        }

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
    {
        juce::StringArray warnings;
        if (const auto error = applyPreset (*processor, options.preset, warnings); error.isNotEmpty())
            return fail (usageError, error);
        for (const auto& warning : warnings)
            std::cerr << program << ": " << warning << std::endl;
    }

    if (const auto error = applyParameterSettings (*processor, options.settings); error.isNotEmpty())
        return fail (usageError, error);

    if (stateToSave != juce::File())
        if (const auto error = saveStateFile (*processor, stateToSave); error.isNotEmpty())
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
    bool streamCanSeek = true;

    if (options.writesStandardOutput)
    {
        // A regular file gets its true sizes at the end, as a file given by name does.
        auto standardOutput = std::make_unique<StandardOutputStream>();
        streamCanSeek = standardOutput->canSeek();
        stream = std::move (standardOutput);
    }
    else
    {
        partial = std::make_unique<PartialOutput> (output);
        if (const auto error = partial->claim(); error.isNotEmpty())
            return fail (fileError, error);
        stream = partial->createStream();
    }

    const auto outputName = options.writesStandardOutput ? juce::String ("standard output")
                                                         : "\"" + options.output.getFullPathName() + "\"";
    if (stream == nullptr)
        return fail (fileError, "cannot write " + outputName);

    WavWriter writer (std::move (stream), streamCanSeek, options.outputLayout, sampleRate, options.outputBits);
    ProgressLine progress (options.quiet ? nullptr : ProgressLine::terminalOrNothing(), sampleRate);

    const auto summary = render (*processor, *source, settings, writer,
                                 [&progress] (const RenderProgress& now) { progress.update (now); });
    progress.finish();

    if (! writer.finish() || summary.writeFailed || (partial != nullptr && ! partial->replaceOutput()))
        return fail (fileError, "cannot write " + outputName);

    if (const auto clipped = writer.getClippedSamples(); clipped > 0)
        std::cerr << program << ": clipped " << clipped << " samples; peak " << signedDecibels (summary.levels.peak) << " dBFS"
                  << std::endl;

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
    // Before anything opens a file or a socket that would take a closed stream's number.
    const auto streams = vellaris::tools::openClosedStandardStreams();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return run (arguments, streams);
}
